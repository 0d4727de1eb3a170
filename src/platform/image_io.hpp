// Images in memory (RGBA, 8 bits a channel, rows top to bottom), PNG writing and image decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace fw {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes: r, g, b, a

  [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
};

// Images larger than this either way are refused when decoding. [Units: pixels]
inline constexpr int kMaxImageSide = 16384;

struct ImageDecodeResult {
  Image image;
  std::string error;  // empty on success
  [[nodiscard]] bool ok() const { return error.empty(); }
};

// Decodes PNG, JPEG, BMP, GIF (first frame) or TGA bytes into RGBA. Never throws; broken or
// oversized input gives an error.
[[nodiscard]] ImageDecodeResult DecodeImage(std::span<const std::uint8_t> bytes);
// PNG bytes of the image; empty when the image is empty or inconsistent.
[[nodiscard]] std::vector<std::uint8_t> EncodePng(const Image& image);
// Writes the image as a PNG file (through a temporary file and a rename). Returns an empty string
// on success, else the reason.
[[nodiscard]] std::string WritePng(const std::filesystem::path& path, const Image& image);

}  // namespace fw
