// GPU copies of meshes and textures, made on first use and freed once the shared asset is gone; and
// the small shader-program helper every pass uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/render/gl.hpp"
#include "platform/mesh.hpp"
#include "platform/texture.hpp"

namespace fw::gpu {

// A linked program; 0 when compiling or linking failed (the reason is logged).
class Program {
 public:
  Program() = default;
  Program(std::string_view name, std::string_view vertex, std::string_view fragment);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  Program(Program&& other) noexcept;
  Program& operator=(Program&& other) noexcept;

  [[nodiscard]] GLuint id() const { return id_; }
  [[nodiscard]] bool ok() const { return id_ != 0; }
  // -1 for a name the program does not use.
  [[nodiscard]] GLint Uniform(const char* name) const { return glGetUniformLocation(id_, name); }

 private:
  GLuint id_ = 0;
};

// Vertex attribute slots shared by the mesh layout and the shaders.
inline constexpr GLuint kAttribPosition = 0;
inline constexpr GLuint kAttribNormal = 1;
inline constexpr GLuint kAttribUv = 2;
// Per instance: the model matrix's four columns, the colour and the emission.
inline constexpr GLuint kAttribModel = 3;  // 3..6
inline constexpr GLuint kAttribColor = 7;
inline constexpr GLuint kAttribEmission = 8;

struct GpuMesh {
  GLuint vao = 0;
  GLuint vertexBuffer = 0;
  GLuint indexBuffer = 0;
  GLsizei indexCount = 0;
};

// Uploads each mesh once. A mesh is known by its address and its owner, so a freed mesh whose
// address is reused is uploaded afresh. Vertices without normals get smooth ones worked out here.
class MeshCache {
 public:
  MeshCache() = default;
  ~MeshCache();
  MeshCache(const MeshCache&) = delete;
  MeshCache& operator=(const MeshCache&) = delete;

  // nullptr for a null or empty mesh. The VAO has the instance attributes switched on; the caller
  // points them at its instance data before each draw.
  const GpuMesh* Get(const MeshPtr& mesh);
  // Frees the copies of meshes nobody holds any more.
  void Collect();
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<const Mesh> owner;
    GpuMesh gpu;
  };
  static void Free(GpuMesh& m);
  std::unordered_map<const Mesh*, Entry> entries_;
};

// Uploads textures (mipmapped, repeating) once. An invalid texture draws as the fallback: a
// magenta and grey check that is plainly a missing picture.
class TextureCache {
 public:
  TextureCache();
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The white texture for null, the fallback for an invalid texture.
  GLuint Get(const TexturePtr& texture);
  [[nodiscard]] GLuint white() const { return white_; }
  void Collect();
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<const Texture> owner;
    GLuint id = 0;
  };
  std::unordered_map<const Texture*, Entry> entries_;
  GLuint white_ = 0;
  GLuint fallback_ = 0;
};

// Uploads RGBA pixels (rows from the top) so that texture coordinate v = 0 is the picture's bottom.
GLuint UploadTexture(const Texture& texture, bool mipmaps);

}  // namespace fw::gpu
