// Image files: PNG round trips, palettes that pixels index past, and refusal of broken or
// oversized input.
#include "platform/image_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/test_world.hpp"

namespace fw {
namespace {

Texture Gradient(int w, int h) {
  Texture t;
  t.width = w;
  t.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      t.pixels.insert(t.pixels.end(), {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60),
                                       static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - x)});
    }
  }
  return t;
}

TEST(ImageIo, PngRoundTripsPixelForPixel) {
  const Texture original = Gradient(5, 3);
  const std::vector<std::uint8_t> png = EncodePng(original);
  ASSERT_FALSE(png.empty());
  const DecodedImage decoded = DecodeImage(png, "gradient");
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  EXPECT_EQ(decoded.texture.name, "gradient");
  EXPECT_EQ(decoded.texture.width, 5);
  EXPECT_EQ(decoded.texture.height, 3);
  EXPECT_EQ(decoded.texture.pixels, original.pixels);

  test::TempDir dir;
  const auto path = dir.path() / "out" / "g.png";
  ASSERT_EQ(WritePng(path, original), "");
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> onDisk((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, png);
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The guards against broken files must let real ones through: small pictures of every format and
// variant, and a one-bit PNG that packs 16 million pixels into 7 KB.
TEST(ImageIo, PicturesOfEveryFormatDecode) {
  const std::filesystem::path source = std::getenv("FERROWYN_SOURCE_DIR");
  const std::filesystem::path seeds = source / "fuzz" / "corpus" / "image_decode";
  for (const char* name :
       {"rgba.png", "palette.png", "gray.png", "interlaced.png", "deep.png", "baseline.jpg",
        "progressive.jpg", "gray.jpg", "plain.bmp", "alpha.bmp", "plain.gif", "plain.tga", "rle.tga"}) {
    const DecodedImage image = DecodeImage(ReadFile(seeds / name), name);
    EXPECT_TRUE(image.ok()) << name << ": " << image.error;
    EXPECT_EQ(image.texture.width, 8) << name;
    EXPECT_EQ(image.texture.height, 6) << name;
  }
  // Found by fuzzing: a scan that runs into a marker made the sanitizer builds stop in the decoder.
  EXPECT_FALSE(DecodeImage(ReadFile(seeds / "jpeg_refill_after_marker.jpg")).ok());
  const DecodedImage mono = DecodeImage(ReadFile(source / "tests" / "data" / "images" / "mono_4096.png"));
  ASSERT_TRUE(mono.ok()) << mono.error;
  EXPECT_EQ(mono.texture.width, 4096);
}

// Leaves a recognisable pattern where the decoder's stack frames will lie.
[[gnu::noinline]] void DirtyStack() {
  volatile std::uint8_t junk[65536];
  for (std::size_t i = 0; i < sizeof(junk); ++i) junk[i] = static_cast<std::uint8_t>(0x5A + i);
}

void PutLe(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 4-bit BMP, one row of the given indices, whose palette has one entry: red.
std::vector<std::uint8_t> ShortPaletteBmp(const std::vector<std::uint8_t>& indices) {
  std::vector<std::uint8_t> b{'B', 'M'};
  PutLe(b, 0, 4);
  PutLe(b, 0, 4);
  PutLe(b, 14 + 40 + 4, 4);  // the pixels follow a palette of one entry
  PutLe(b, 40, 4);
  PutLe(b, static_cast<std::uint32_t>(indices.size()), 4);
  PutLe(b, 1, 4);
  PutLe(b, 1, 2);
  PutLe(b, 4, 2);
  b.resize(b.size() + 24, 0);
  b.insert(b.end(), {0, 0, 255, 0});  // blue, green, red, unused
  for (std::size_t i = 0; i < indices.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(indices[i] << 4 | (i + 1 < indices.size() ? indices[i + 1] : 0)));
  b.resize(b.size() + ((4 - (indices.size() + 1) / 2 % 4) % 4), 0);
  return b;
}

void PutChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  png.insert(png.end(), 4, 0);  // the CRC, which the decoder does not check
}

// An 8-bit indexed PNG, one row, whose palette has one entry: red. The row is stored uncompressed.
std::vector<std::uint8_t> ShortPalettePng(const std::vector<std::uint8_t>& indices) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  const auto w = static_cast<std::uint8_t>(indices.size());
  PutChunk(png, "IHDR", {0, 0, 0, w, 0, 0, 0, 1, 8, 3, 0, 0, 0});
  PutChunk(png, "PLTE", {255, 0, 0});
  std::vector<std::uint8_t> row{0};  // no filter
  row.insert(row.end(), indices.begin(), indices.end());
  std::vector<std::uint8_t> z{
      0x78, 0x01, 0x01, static_cast<std::uint8_t>(row.size()), 0, static_cast<std::uint8_t>(~row.size()),
      0xff};
  z.insert(z.end(), row.begin(), row.end());
  z.insert(z.end(), 4, 0);  // Adler-32, not checked either
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", {});
  return png;
}

TEST(ImageIo, PixelsThatIndexPastTheirPaletteAreBlackEveryTime) {
  // Found by fuzzing: the decoder coloured such pixels from whatever its stack held, so the same
  // file decoded differently each time.
  const std::vector<std::uint8_t> red{255, 0, 0, 255};
  const std::vector<std::uint8_t> black{0, 0, 0, 255};
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {{"bmp", ShortPaletteBmp({0, 9, 15})}, {"png", ShortPalettePng({0, 9, 200})}};
  for (const auto& c : cases) {
    DirtyStack();
    const DecodedImage image = DecodeImage(c.file, c.name);
    ASSERT_TRUE(image.ok()) << c.name << ": " << image.error;
    ASSERT_EQ(image.texture.width, 3) << c.name;
    const std::vector<std::uint8_t>& p = image.texture.pixels;
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 4), red) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 4, p.begin() + 8), black) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 8, p.end()), black) << c.name;
  }
  // A palette that would end before it starts (pixels said to begin inside the header).
  std::vector<std::uint8_t> inside = ShortPaletteBmp({0, 1});
  inside[10] = 20;
  EXPECT_EQ(DecodeImage(inside).error, "not an image: the palette ends before it starts (Corrupt BMP)");
}

TEST(ImageIo, BrokenOrOversizedInputIsAnError) {
  EXPECT_FALSE(DecodeImage({}).ok());
  const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(DecodeImage(garbage).ok());
  std::vector<std::uint8_t> truncated = EncodePng(Gradient(8, 8));
  truncated.resize(truncated.size() / 2);
  const DecodedImage half = DecodeImage(truncated);
  EXPECT_FALSE(half.ok());
  EXPECT_FALSE(half.texture.valid());
  // A PNG header that claims a picture 20000 pixels wide: refused before anything is allocated.
  std::vector<std::uint8_t> huge{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0,    0, 0,
                                 13,   'I', 'H', 'D', 'R',  0,    0,    0x4e, 0x20, 0, 0,
                                 0,    1,   8,   6,   0,    0,    0,    0,    0,    0, 0};
  const DecodedImage big = DecodeImage(huge);
  EXPECT_FALSE(big.ok());
  EXPECT_EQ(big.error, "the image is too large");

  // An IDAT chunk claiming a gigabyte in a file of a few hundred bytes (found by fuzzing: the
  // decoder reserved the gigabyte before reading).
  std::vector<std::uint8_t> claims = EncodePng(Gradient(8, 8));
  const auto idat = std::search(claims.begin(), claims.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  ASSERT_NE(idat, claims.end());
  *(idat - 4) = 0x40;
  EXPECT_EQ(DecodeImage(claims).error,
            "not an image: a PNG chunk runs past the end of the file (Corrupt PNG)");

  // A bare TGA header claiming 4096 x 4096 pixels: the decoder would make them up from nothing.
  const std::vector<std::uint8_t> bare{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 32, 0};
  EXPECT_EQ(DecodeImage(bare).error, "the image is too large for its file");
  std::vector<std::uint8_t> full = bare;
  full[12] = full[14] = 64;  // 64 x 64, every pixel present
  full[13] = full[15] = 0;
  full.resize(full.size() + std::size_t{64} * 64 * 4, 0x80);
  EXPECT_TRUE(DecodeImage(full).ok());

  // Huffman tables whose counts promise more than 256 symbols (found by fuzzing: the decoder wrote
  // past its table).
  const std::vector<std::uint8_t> tables{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x1c, 0x08, 0,    0,    0,
                                         0,    0,    0,    0,    0,    0x06, 0x00, 0x01, 0x00, 0xff, 0xc4,
                                         0x00, 0x21, 0x01, 0x12, 0xc0, 0,    0,    0,    0x06, 0,    0x01,
                                         0,    0xff, 0xc4, 0x00, 0x21, 0xf9, 0x04, 0xc0, 0,    0,    0};
  EXPECT_EQ(DecodeImage(tables).error, "not an image: bad Huffman table (Corrupt JPEG)");

  EXPECT_TRUE(EncodePng(Texture{}).empty());
  Texture inconsistent = Gradient(4, 4);
  inconsistent.pixels.pop_back();
  EXPECT_NE(WritePng(std::filesystem::temp_directory_path() / "never.png", inconsistent), "");
}

}  // namespace
}  // namespace fw
