// Map previews: what is drawn where, north up, and a bounded picture for any map.
#include "world/map_preview.hpp"

#include <gtest/gtest.h>

#include "map_fixtures.hpp"

namespace fw {
namespace {

PreviewColour PixelAt(const Texture& t, const MapDocument& map, float x, float z, float scale) {
  // The tiny map has no ground surface: the picture spans its contents plus 20 m.
  float minX = 1e9f;
  float maxZ = -1e9f;
  for (const Vector3& v : map.surfaces[0].vertices) {
    minX = std::min(minX, v.x);
    maxZ = std::max(maxZ, v.z);
  }
  for (const MapNetwork& n : map.networks) {
    for (const MapRoad& r : n.roads) {
      for (const MapLane& l : r.lanes) {
        if (!l.curve) continue;
        minX = std::min({minX, l.curve->start.x, l.curve->end.x});
        maxZ = std::max({maxZ, l.curve->start.z, l.curve->end.z});
      }
    }
  }
  minX -= 20.0f;
  maxZ += 20.0f;
  const int px = static_cast<int>((x - minX) * scale);
  const int py = static_cast<int>((maxZ - z) * scale);
  const Color c = t.GetPixel(px, py);
  auto ch = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

TEST(MapPreview, DrawsRoadsWaterLanesAndTheSpawnPointWhereTheyAre) {
  const MapDocument map = test::TinyMap();
  MapPreviewOptions options;
  options.pixelsPerMetre = 4.0f;
  const Texture picture = RenderMapPreview(map, options);
  ASSERT_TRUE(picture.valid());
  EXPECT_EQ(picture.width, static_cast<int>((65.0f + 5.0f + 40.0f) * 4.0f));
  EXPECT_EQ(PixelAt(picture, map, 45.0f, 3.0f, 4.0f), preview_colour::kRoad);
  EXPECT_EQ(PixelAt(picture, map, 25.0f, -30.0f, 4.0f), preview_colour::kWater);
  EXPECT_EQ(PixelAt(picture, map, 40.0f, 0.0f, 4.0f), preview_colour::kClosableLane);
  EXPECT_EQ(PixelAt(picture, map, 60.0f, 45.0f, 4.0f), preview_colour::kDeadEndLane);
  EXPECT_EQ(PixelAt(picture, map, 5.0f, 0.0f, 4.0f), preview_colour::kSpawn);
  // North is up: the dead end runs north from the street, so its far end is near the top.
  EXPECT_NE(PixelAt(picture, map, 60.0f, 58.0f, 4.0f), PixelAt(picture, map, 60.0f, -18.0f, 4.0f));
}

TEST(MapPreview, HugeMapsAreDrawnSmallerNotRefused) {
  MapDocument map = test::TinyMap();
  map.spawn.position = {900000.0f, 0.0f, -900000.0f};
  MapPreviewOptions options;
  options.maxSide = 512;
  const Texture picture = RenderMapPreview(map, options);
  ASSERT_TRUE(picture.valid());
  EXPECT_LE(std::max(picture.width, picture.height), 512);
}

}  // namespace
}  // namespace fw
