// The offscreen window fixture, image comparison, and no leak report for Mesa's allocations.
#include "window_fixture.hpp"

#include <algorithm>
#include <cstdlib>

extern "C" {
// Mesa keeps allocations for the life of the process, and its libraries have no frame pointers for
// the leak report to tell them from ours (the slow unwinder deadlocks in its JIT). The window's
// long runs check memory by its growth instead.
int __lsan_is_turned_off() { return 1; }  // NOLINT(bugprone-reserved-identifier)
}

namespace fw::test {

void WindowTest::SetUp() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The pictures must not depend on how many threads the rasteriser happens to get.
  setenv("LP_NUM_THREADS", "2", 0);
}

bool WindowTest::Open(int width, int height) {
  WindowOptions options;
  options.width = width;
  options.height = height;
  options.vsync = false;
  return render().OpenWindow(options);
}

const Texture& WindowTest::Frame() {
  render().CaptureNextFrame();
  tw.Step();
  return render().capture();
}

ImageDifference CompareImages(const Texture& a, const Texture& b, int threshold) {
  ImageDifference d;
  d.sameSize = a.valid() && b.valid() && a.width == b.width && a.height == b.height;
  if (!d.sameSize) return d;
  double sum = 0.0;
  long over = 0;
  const std::size_t pixels = a.pixels.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int diff =
          std::abs(static_cast<int>(a.pixels[i * 4 + c]) - static_cast<int>(b.pixels[i * 4 + c]));
      sum += diff;
      worst = std::max(worst, diff);
    }
    if (worst > threshold) ++over;
  }
  d.meanAbsolute = sum / static_cast<double>(pixels * 3);
  d.shareOver = static_cast<double>(over) / static_cast<double>(pixels);
  return d;
}

Rgb PixelAt(const Texture& t, int x, int y) {
  if (!t.valid() || x < 0 || y < 0 || x >= t.width || y >= t.height) return {-1, -1, -1};
  const std::size_t i = (static_cast<std::size_t>(y) * t.width + x) * 4U;
  return {t.pixels[i], t.pixels[i + 1], t.pixels[i + 2]};
}

}  // namespace fw::test
