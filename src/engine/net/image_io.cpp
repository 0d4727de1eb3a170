// Image decoding and PNG writing on stb_image and stb_image_write, compiled privately here.
#include "platform/image_io.hpp"

#include <algorithm>

#include "platform/files.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace fw {

DecodedImage DecodeImage(std::span<const std::uint8_t> bytes, std::string name, int maxSide) {
  maxSide = std::clamp(maxSide, 1, kMaxImageSide);
  DecodedImage result;
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    result.error = "no image data";
    return result;
  }
  const auto length = static_cast<int>(bytes.size());
  int w = 0;
  int h = 0;
  int channels = 0;
  // Look at the header first so that a tiny file cannot ask for a huge allocation.
  if (stbi_info_from_memory(bytes.data(), length, &w, &h, &channels) == 0) {
    result.error = std::string("not an image: ") + stbi_failure_reason();
    return result;
  }
  if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) {
    result.error = "the image is too large";
    return result;
  }
  stbi_uc* data = stbi_load_from_memory(bytes.data(), length, &w, &h, &channels, 4);
  if (data == nullptr) {
    result.error = std::string("cannot decode the image: ") + stbi_failure_reason();
    return result;
  }
  result.texture.name = std::move(name);
  result.texture.width = w;
  result.texture.height = h;
  result.texture.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4U);
  stbi_image_free(data);
  return result;
}

std::vector<std::uint8_t> EncodePng(const Texture& image) {
  std::vector<std::uint8_t> out;
  if (!image.valid() || image.width > kMaxImageSide || image.height > kMaxImageSide) return out;
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + size);
  };
  if (stbi_write_png_to_func(append, &out, image.width, image.height, 4, image.pixels.data(),
                             image.width * 4) == 0) {
    out.clear();
  }
  return out;
}

std::string WritePng(const std::filesystem::path& path, const Texture& image) {
  const std::vector<std::uint8_t> png = EncodePng(image);
  if (png.empty()) return "cannot encode an empty or inconsistent image";
  return WriteFileAtomically(path, png).error;
}

}  // namespace fw
