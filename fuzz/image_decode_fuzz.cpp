// Fuzz target: any bytes as an image file. A decoded image has the size its pixels say, stays
// within the limits (a tighter one only refuses), and (when small) survives a PNG round trip pixel for pixel.
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "platform/image_io.hpp"
#include "platform/log.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fw::Log::SetConsoleEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fw::DecodedImage image = fw::DecodeImage(std::span(data, size), "fuzz");
  if (!image.ok()) {
    FUZZ_CHECK(!image.texture.valid());
    return 0;
  }
  const fw::Texture& t = image.texture;
  FUZZ_CHECK(t.valid());
  FUZZ_CHECK(t.width > 0 && t.height > 0 && t.width <= fw::kMaxImageSide && t.height <= fw::kMaxImageSide);

  // A tighter side limit only refuses pictures; the ones it lets through come out the same.
  const int side = 1 + static_cast<int>(size % 64);
  const fw::DecodedImage limited = fw::DecodeImage(std::span(data, size), "fuzz limited", side);
  FUZZ_CHECK(limited.ok() == (t.width <= side && t.height <= side));
  FUZZ_CHECK(!limited.ok() || limited.texture.pixels == t.pixels);

  // The encoder is slow under the fuzzer's instrumentation: round-trip the small pictures only.
  if (static_cast<long>(t.width) * t.height > 64L * 64L) return 0;
  const fw::DecodedImage again = fw::DecodeImage(fw::EncodePng(t), "fuzz round trip");
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.texture.width == t.width && again.texture.height == t.height);
  FUZZ_CHECK(again.texture.pixels == t.pixels);
  return 0;
}
