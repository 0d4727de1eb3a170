// Image files: decoding PNG, JPEG, BMP, GIF and TGA bytes into RGBA textures, and writing PNGs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/texture.hpp"

namespace fw {

// Images larger than this either way are refused when decoding. [Units: pixels]
inline constexpr int kMaxImageSide = 16384;

struct DecodedImage {
  Texture texture;
  std::string error;  // empty on success
  [[nodiscard]] bool ok() const { return error.empty(); }
};

// Decodes PNG, JPEG, BMP, GIF (first frame) or TGA bytes into RGBA rows from the top. Never
// throws; broken input, or a picture wider or taller than `maxSide` [Limit: 1..kMaxImageSide]
// pixels, gives an error and an empty texture.
[[nodiscard]] DecodedImage DecodeImage(std::span<const std::uint8_t> bytes, std::string name = {},
                                       int maxSide = kMaxImageSide);
// PNG bytes of the texture; empty when it is not valid().
[[nodiscard]] std::vector<std::uint8_t> EncodePng(const Texture& texture);
// Writes the texture as a PNG file with WriteFileAtomically. Returns an empty string on success,
// else the reason.
[[nodiscard]] std::string WritePng(const std::filesystem::path& path, const Texture& texture);

}  // namespace fw
