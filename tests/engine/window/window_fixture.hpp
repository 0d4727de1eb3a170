// A test world with a window on SDL's offscreen driver (no display needed): frames are drawn by
// Mesa's software rasteriser, so that tests can look at the pixels.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/render/render_system.hpp"
#include "platform/texture.hpp"
#include "support/test_world.hpp"

namespace fw::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  World& world() { return tw.world(); }
  RenderSystem& render() { return world().GetSystem<RenderSystem>(); }
  // Opens a window of this size; false when no GL context is to be had.
  bool Open(int width, int height);
  // Steps one frame and returns what it drew.
  const Texture& Frame();

  TestWorld tw;
};

// Per-pixel distance between two pictures of one size: the mean over all channels and the share
// of pixels whose largest channel difference exceeds `threshold`. [Units: 0..255]
struct ImageDifference {
  double meanAbsolute = 0.0;
  double shareOver = 0.0;
  bool sameSize = false;
};
ImageDifference CompareImages(const Texture& a, const Texture& b, int threshold);

// The pixel at (x, y) from the top-left, as 0..255 channels.
struct Rgb {
  int r, g, b;
};
Rgb PixelAt(const Texture& t, int x, int y);

}  // namespace fw::test
