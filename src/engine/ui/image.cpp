// Image: the size of its picture and where it is drawn.
#include "platform/image.hpp"

#include <algorithm>

namespace fw {

Vector2 Image::contentSize() const {
  // The sprite's own rectangle wins over the full texture size.
  if (sprite) return sprite->rect.size();
  if (texture) return {static_cast<float>(texture->width), static_cast<float>(texture->height)};
  return {0.0f, 0.0f};
}

Rect Image::DrawnRect() const {
  const Rect r = screenRect();
  const Vector2 content = contentSize();
  if (!preserveAspect || content.x <= 0.0f || content.y <= 0.0f) return r;
  // The smaller ratio fits both sides: a 100x50 picture in a 200x200 rectangle gets scale 2 and
  // becomes 200x100, centred with 50 free above and below.
  const float scale = std::min(r.width / content.x, r.height / content.y);
  const Vector2 size = content * scale;
  const Vector2 origin = r.center() - size * 0.5f;
  return {origin.x, origin.y, size.x, size.y};
}

}  // namespace fw
