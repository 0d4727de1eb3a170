// Image files: PNG round trips and refusal of broken or oversized input.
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
  const DecodedImage mono = DecodeImage(ReadFile(source / "tests" / "data" / "images" / "mono_4096.png"));
  ASSERT_TRUE(mono.ok()) << mono.error;
  EXPECT_EQ(mono.texture.width, 4096);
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
  full.resize(full.size() + 64 * 64 * 4, 0x80);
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
