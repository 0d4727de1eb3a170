// Image decoding and PNG writing on stb_image and stb_image_write, compiled privately here.
#include "platform/image_io.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
// Zeroed memory: a JPEG scan may use a Huffman table no segment defined, and this stb_image then
// reads the table as it lies in memory (past its end, when the bytes happen to look built). A
// zeroed table decodes as nothing.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace fw {

namespace {

// This stb_image writes past a Huffman table's 257 code sizes when a JPEG table's counts add up
// to more than 256 symbols. Every table it could read follows the bytes FF C4, so each such place
// is checked the way it reads it, before stb sees the file.
bool JpegHuffmanTablesFit(std::span<const std::uint8_t> b) {
  // stb takes a file for a JPEG when its first marker is the start of image (FF..FF D8).
  std::size_t start = 0;
  while (start < b.size() && b[start] == 0xFF) ++start;
  if (start == 0 || start == b.size() || b[start] != 0xD8) return true;
  const auto at = [&b](std::size_t i) -> int { return i < b.size() ? b[i] : 0; };  // stb reads 0 past the end
  for (std::size_t m = 0; m + 1 < b.size(); ++m) {
    if (b[m] != 0xFF || b[m + 1] != 0xC4) continue;
    std::size_t p = m + 2;
    int left = ((at(p) << 8) | at(p + 1)) - 2;
    p += 2;
    while (left > 0) {
      const int q = at(p);
      if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb stops at this header
      int n = 0;
      for (std::size_t i = 1; i <= 16; ++i) n += at(p + i);
      if (n > 256) return false;
      p += 17 + static_cast<std::size_t>(n);
      left -= 17 + n;
    }
  }
  return true;
}

// stb_image grows its buffer to what an IDAT chunk's length claims before reading it, so a few
// bytes could ask for gigabytes: every chunk up to IEND must lie within the file.
bool PngChunksFit(std::span<const std::uint8_t> b) {
  constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 8 || !std::equal(kSignature, kSignature + 8, b.begin())) return true;
  std::size_t p = 8;
  while (b.size() - p >= 8) {
    const std::uint64_t length = (std::uint64_t{b[p]} << 24) | (std::uint64_t{b[p + 1]} << 16) |
                                 (std::uint64_t{b[p + 2]} << 8) | b[p + 3];
    if (length + 12 > b.size() - p) return false;
    if (b[p + 4] == 'I' && b[p + 5] == 'E' && b[p + 6] == 'N' && b[p + 7] == 'D') return true;
    p += 12 + static_cast<std::size_t>(length);
  }
  return true;  // cut short between chunks: stb reports it
}

std::uint32_t Le(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8U) | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24U) | (std::uint32_t{b[at + 1]} << 16U) |
         (std::uint32_t{b[at + 2]} << 8U) | b[at + 3];
}

// This stb_image colours a pixel whose index lies past the file's palette from its own
// uninitialised stack, so one file decodes differently each time and shows whatever memory held.
// A short palette gets black entries up to what an index can reach (a copy of the file in
// `padded`); a BMP palette that would end before it starts is refused (false).
bool FillBmpPalette(std::span<const std::uint8_t> b, std::vector<std::uint8_t>& padded) {
  if (b.size() < 30 || b[0] != 'B' || b[1] != 'M') return true;
  const auto offset = static_cast<std::int64_t>(static_cast<std::int32_t>(Le(b, 10, 4)));
  const auto header = static_cast<std::int64_t>(Le(b, 14, 4));
  const bool core = header == 12;
  if (!core && header != 40 && header != 56 && header != 108 && header != 124) return true;  // stb refuses it
  const auto bits = static_cast<int>(Le(b, core ? 24 : 28, 2));
  if (bits != 1 && bits != 4 && bits != 8) return true;
  // Entries counted the way stb counts them, from where the pixels start.
  const std::int64_t entries = core ? (offset - 38) / 3 : (offset - 14 - header) >> 2;
  const std::int64_t reach = std::int64_t{1} << bits;
  if (entries < 0) return false;
  if (entries == 0 || entries >= reach) return true;
  const std::size_t entry = core ? 3 : 4;
  const auto at = static_cast<std::size_t>(14 + header) + static_cast<std::size_t>(entries) * entry;
  const std::size_t missing = static_cast<std::size_t>(reach - entries) * entry;
  padded.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size())));
  padded.resize(at + missing, 0);  // a file cut short inside its palette reads as zeros anyway
  if (at < b.size()) padded.insert(padded.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
  const auto moved = static_cast<std::uint32_t>(offset + static_cast<std::int64_t>(missing));
  for (std::size_t i = 0; i < 4; ++i) padded[10 + i] = static_cast<std::uint8_t>(moved >> (8U * i));
  return true;
}

// The same for an indexed PNG: every PLTE chunk is made 256 entries long (stb skips the CRC).
void FillPngPalettes(std::span<const std::uint8_t> b, std::vector<std::uint8_t>& padded) {
  constexpr std::uint32_t kFull = 256 * 3;
  constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 33 || !std::equal(kSignature, kSignature + 8, b.begin()) || b[25] != 3) return;
  std::size_t p = 8;
  std::size_t copied = 0;
  while (b.size() - p >= 12) {
    const std::uint32_t length = Be32(b, p);
    if (std::uint64_t{length} + 12 > b.size() - p) break;
    if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(p + 4),
                   b.begin() + static_cast<std::ptrdiff_t>(p + 8), "IEND")) {
      break;
    }
    const std::size_t next = p + 12 + length;
    if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(p + 4),
                   b.begin() + static_cast<std::ptrdiff_t>(p + 8), "PLTE") &&
        length % 3 == 0 && length < kFull) {
      padded.insert(padded.end(), b.begin() + static_cast<std::ptrdiff_t>(copied),
                    b.begin() + static_cast<std::ptrdiff_t>(p));
      for (int shift = 24; shift >= 0; shift -= 8)
        padded.push_back(static_cast<std::uint8_t>(kFull >> shift));
      padded.insert(padded.end(), b.begin() + static_cast<std::ptrdiff_t>(p + 4),
                    b.begin() + static_cast<std::ptrdiff_t>(p + 8 + length));
      padded.resize(padded.size() + (kFull - length), 0);
      copied = p + 8 + length;  // the CRC follows with the rest
    }
    p = next;
  }
  if (copied > 0) padded.insert(padded.end(), b.begin() + static_cast<std::ptrdiff_t>(copied), b.end());
}

// Twice the most pixels a real file of the format packs into one byte: deflate's 1032:1 on rows
// of one-bit pixels (PNG), one bit per 8 x 8 block (JPEG), 12-bit codes for strings that grow by
// one pixel each (GIF, about 1400), one-bit rows (BMP, which stb reads uncompressed only), run
// packets of 128 pixels in two bytes (TGA, the format stb tries last).
std::uint64_t MaxPixelsPerByte(std::span<const std::uint8_t> b) {
  const auto starts = [&b](std::string_view magic) {
    return b.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), b.begin(),
                      [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
  };
  if (starts("\x89PNG")) return 16384;
  if (starts("\xFF")) return 1024;
  if (starts("GIF8")) return 4096;
  if (starts("BM")) return 16;
  return 128;
}

}  // namespace

DecodedImage DecodeImage(std::span<const std::uint8_t> bytes, std::string name, int maxSide) {
  maxSide = std::clamp(maxSide, 1, kMaxImageSide);
  DecodedImage result;
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    result.error = "no image data";
    return result;
  }
  if (!JpegHuffmanTablesFit(bytes)) {
    result.error = "not an image: bad Huffman table (Corrupt JPEG)";
    return result;
  }
  if (!PngChunksFit(bytes)) {
    result.error = "not an image: a PNG chunk runs past the end of the file (Corrupt PNG)";
    return result;
  }
  std::vector<std::uint8_t> padded;
  if (!FillBmpPalette(bytes, padded)) {
    result.error = "not an image: the palette ends before it starts (Corrupt BMP)";
    return result;
  }
  if (padded.empty()) FillPngPalettes(bytes, padded);
  const std::span<const std::uint8_t> input = padded.empty() ? bytes : std::span<const std::uint8_t>(padded);
  if (input.size() > static_cast<std::size_t>(INT32_MAX)) {
    result.error = "the image is too large for its file";
    return result;
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  // Look at the header first so that a tiny file cannot ask for a huge allocation.
  if (stbi_info_from_memory(input.data(), static_cast<int>(input.size()), &w, &h, &channels) == 0) {
    result.error = std::string("not an image: ") + stbi_failure_reason();
    return result;
  }
  if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) {
    result.error = "the image is too large";
    return result;
  }
  // The decoder allocates what the header claims and makes up missing pixels, so a header alone
  // could cost a gigabyte: beyond a free allowance, a file may not claim more pixels per byte than
  // its format can pack (see MaxPixelsPerByte).
  constexpr std::uint64_t kFreePixels = std::uint64_t{256} * 256;
  const auto pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (pixels > kFreePixels && pixels > bytes.size() * MaxPixelsPerByte(bytes)) {
    result.error = "the image is too large for its file";
    return result;
  }
  stbi_uc* data = stbi_load_from_memory(input.data(), static_cast<int>(input.size()), &w, &h, &channels, 4);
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
