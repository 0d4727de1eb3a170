// OpenGL 3.3 core entry points (GLVND exports them directly, so no loader is needed).
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>

namespace fw::gpu {

// A byte offset into the bound buffer, in the pointer the vertex-attribute calls take for it.
inline const void* BufferOffset(std::size_t bytes) {
  return reinterpret_cast<const void*>(bytes);  // NOLINT(performance-no-int-to-ptr): GL's own convention
}

}  // namespace fw::gpu
