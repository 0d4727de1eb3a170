// Map preview: a small software rasteriser drawing at twice the resolution, then averaged down.
#include "world/map_preview.hpp"

#include <algorithm>
#include <cmath>

#include "traffic/lane_bezier_handler.hpp"

namespace fw {

namespace {

using Colour = PreviewColour;
namespace pc = preview_colour;

// Draws a map from above into a texture. RenderMapPreview finds the area to show, picks a scale
// and creates a Canvas with kSupersample times the pixels in each direction; PreviewPainter then
// paints the map onto it, and Downsample averages the result, which smooths the edges. Shapes are
// given in metres and turned into canvas pixels by the painter, while the canvas tests pixel
// centres against each shape. There is no depth test, so whatever is painted later covers what is
// below it.
constexpr int kSupersample = 2;

// Clamping t keeps the result between the two colours however far the caller's ratio runs.
// Channels are rounded to the nearest value, alpha included: 96 to 196 at t = 0.5 gives 146.
Colour Mix(const Colour& a, const Colour& b, float t) {
  t = Clamp01(t);
  Colour out{};
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(
        std::lround(static_cast<float>(a[i]) + (static_cast<float>(b[i]) - static_cast<float>(a[i])) * t));
  }
  return out;
}

class Canvas {
 public:
  Canvas(Vector2 worldMin, Vector2 worldMax, float scale) : min_(worldMin), max_(worldMax), scale_(scale) {
    // Rounding up keeps a partly covered last column or row, and the minimum of 1 keeps the pixel
    // buffer from being empty.
    width_ = std::max(1, static_cast<int>(std::ceil((worldMax.x - worldMin.x) * scale)));
    height_ = std::max(1, static_cast<int>(std::ceil((worldMax.y - worldMin.y) * scale)));
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4U, 0);
  }

  // World (x, z) to canvas pixels; north up.
  [[nodiscard]] Vector2 ToPixel(float x, float z) const {
    // Pixel rows count downwards while z grows to the north, so y is measured from the largest z:
    // a point at max_.y lands on row 0.
    return {(x - min_.x) * scale_, (max_.y - z) * scale_};
  }
  [[nodiscard]] Vector2 ToPixel(const Vector3& p) const { return ToPixel(p.x, p.z); }
  [[nodiscard]] float scale() const { return scale_; }

  void Fill(const Colour& c) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4)
      std::copy(c.begin(), c.end(), pixels_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Triangle(Vector2 a, Vector2 b, Vector2 c, const Colour& colour) {
    // Edge gives twice the signed area, so its sign tells the winding. Swapping two corners of a
    // negative triangle lets one inside test serve both windings, and a triangle with almost no
    // area is skipped.
    const float area = Edge(a, b, c);
    if (std::fabs(area) < 1e-9f) return;
    if (area < 0.0f) std::swap(b, c);
    ForBox(
        glm::min(a, glm::min(b, c)), glm::max(a, glm::max(b, c)),
        [&](Vector2 p) { return Edge(a, b, p) >= 0.0f && Edge(b, c, p) >= 0.0f && Edge(c, a, p) >= 0.0f; },
        colour);
  }

  // Split along the diagonal from q[0] to q[2], so the corners must follow each other around the
  // outline.
  void Quad(const std::array<Vector2, 4>& q, const Colour& colour) {
    Triangle(q[0], q[1], q[2], colour);
    Triangle(q[0], q[2], q[3], colour);
  }

  void Disc(Vector2 centre, float radius, const Colour& colour) {
    ForBox(
        centre - Vector2(radius), centre + Vector2(radius),
        [&](Vector2 p) { return glm::distance(p, centre) <= radius; }, colour);
  }

  void Line(Vector2 a, Vector2 b, float halfWidth, const Colour& colour) {
    const Vector2 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    ForBox(
        glm::min(a, b) - Vector2(halfWidth), glm::max(a, b) + Vector2(halfWidth),
        [&](Vector2 p) {
          // t is the nearest point on the segment, clamped to its ends, which gives the line round
          // caps. When both ends coincide the division is skipped and a disc remains.
          const float t = len2 > 0.0f ? Clamp01(glm::dot(p - a, ab) / len2) : 0.0f;
          return glm::distance(p, a + ab * t) <= halfWidth;
        },
        colour);
  }

  // The canvas averaged down by `factor` in each direction.
  [[nodiscard]] Texture Downsample(int factor) const {
    Texture out;
    // Integer division drops a leftover column or row: a canvas 201 pixels wide gives 100 with a
    // factor of 2, and the reads below stay inside the canvas.
    out.width = width_ / factor;
    out.height = height_ / factor;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4U);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        for (std::size_t ch = 0; ch < 4; ++ch) {
          int sum = 0;
          for (int dy = 0; dy < factor; ++dy) {
            for (int dx = 0; dx < factor; ++dx) sum += pixels_[Index(x * factor + dx, y * factor + dy) + ch];
          }
          out.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                      static_cast<std::size_t>(x)) *
                         4U +
                     ch] = static_cast<std::uint8_t>(sum / (factor * factor));
        }
      }
    }
    return out;
  }

 private:
  static float Edge(Vector2 a, Vector2 b, Vector2 p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  }

  [[nodiscard]] std::size_t Index(int x, int y) const {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) *
           4U;
  }

  template <class Inside>
  void ForBox(Vector2 lo, Vector2 hi, Inside inside, const Colour& colour) {
    // The box is clipped to the canvas, so shapes may lie partly or wholly outside it; one wholly
    // outside leaves an empty range and paints nothing.
    const int x0 = std::max(0, static_cast<int>(std::floor(lo.x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(lo.y)));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(hi.x)));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(hi.y)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (inside(Vector2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f)))
          Blend(Index(x, y), colour);
      }
    }
  }

  // Integer mix weighted by the colour's alpha; 255 replaces the pixel. Red 34 at alpha 230 over
  // 96 gives (34 * 230 + 96 * 25) / 255 = 40. The stored alpha is always set to 255, so the canvas
  // stays opaque.
  void Blend(std::size_t i, const Colour& c) {
    const int a = c[3];
    for (std::size_t ch = 0; ch < 3; ++ch) {
      pixels_[i + ch] = static_cast<std::uint8_t>((c[ch] * a + pixels_[i + ch] * (255 - a)) / 255);
    }
    pixels_[i + 3] = 255;
  }

  Vector2 min_;
  Vector2 max_;
  // Canvas pixels per metre, with the supersampling already included.
  float scale_;
  int width_ = 0;
  int height_ = 0;
  // Four bytes per pixel, rows from north to south.
  std::vector<std::uint8_t> pixels_;
};

// Corners of a box of `size` turned by `yaw` about its centre, in world (x, z).
std::array<Vector2, 4> BoxCorners(const Vector3& centre, const Vector3& size, float yaw) {
  const Quaternion q = AngleAxis(yaw, kUp);
  const Vector3 ax = q * Vector3(size.x * 0.5f, 0.0f, 0.0f);
  const Vector3 az = q * Vector3(0.0f, 0.0f, size.z * 0.5f);
  std::array<Vector2, 4> out{};
  // The signs walk around the outline, as Quad needs; swapping the last two would make the outline
  // cross itself.
  const std::array<std::pair<float, float>, 4> signs{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const Vector3 p = centre + ax * signs[i].first + az * signs[i].second;
    out[i] = {p.x, p.z};
  }
  return out;
}

class PreviewPainter {
 public:
  PreviewPainter(const MapDocument& map, Canvas& canvas, float southEdge)
      : map_(map), c_(canvas), southEdge_(southEdge) {}

  // The order of calls decides what stays visible: roads cover water, lanes cover roads and
  // buildings, and the spawn mark and scale bar come last. The fill colour is the one Ground gives
  // to height 0, so areas without a surface blend in with flat land.
  void Paint() {
    c_.Fill({96, 138, 74, 255});
    Ground();
    for (const MapVolume& w : map_.water) Box(w.position, w.size, w.yaw, pc::kWater);
    for (const MapSurface& s : map_.surfaces) {
      if (s.layer == "Road") Surface(s, pc::kRoad);
    }
    for (const MapBox& b : map_.buildings) Building(b);
    for (const MapBox& o : map_.obstacles) Obstacle(o);
    for (const MapNetwork& n : map_.networks) Lanes(n);
    for (const MapProp& p : map_.props) Prop(p);
    for (const MapVolume& pad : map_.boostPads) Pad(pad);
    Spawn();
    ScaleBar();
  }

 private:
  [[nodiscard]] Vector2 P(const Vector3& p) const { return c_.ToPixel(p); }
  // The floor of half a pixel keeps thin strokes from vanishing: at 1 pixel per metre, a half
  // width of 0.22 m becomes 0.5, a line one pixel wide.
  [[nodiscard]] float M(float metres) const { return std::max(0.5f, metres * c_.scale()); }

  void Box(const Vector3& centre, const Vector3& size, float yaw, const Colour& colour) {
    std::array<Vector2, 4> q = BoxCorners(centre, size, yaw);
    for (Vector2& v : q) v = c_.ToPixel(v.x, v.y);
    c_.Quad(q, colour);
  }

  void Surface(const MapSurface& s, const Colour& colour) {
    // Writing the test as i + 2 < size skips an incomplete last triple and also copes with an
    // empty list, where size - 2 would wrap around.
    for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
      c_.Triangle(P(s.vertices[s.indices[i]]), P(s.vertices[s.indices[i + 1]]),
                  P(s.vertices[s.indices[i + 2]]), colour);
    }
  }

  void Ground() {
    // Higher land is lighter, the lake's bowl darker.
    for (const MapSurface& s : map_.surfaces) {
      if (s.layer == "Road") continue;
      for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
        const Vector3& a = s.vertices[s.indices[i]];
        const Vector3& b = s.vertices[s.indices[i + 1]];
        const Vector3& d = s.vertices[s.indices[i + 2]];
        // Each triangle gets one flat colour from its mean height. The light end is reached at 12
        // m and the dark end at -3 m, so 6 m gives t = 0.5 and a red of 146.
        const float h = (a.y + b.y + d.y) / 3.0f;
        const Colour colour = h >= 0.0f ? Mix({96, 138, 74, 255}, {196, 200, 130, 255}, h / 12.0f)
                                        : Mix({96, 138, 74, 255}, {60, 70, 50, 255}, -h / 3.0f);
        c_.Triangle(P(a), P(b), P(d), colour);
      }
    }
  }

  void Building(const MapBox& b) {
    // Roofs shift from the light to the dark colour between 6 m and 56 m of height; 31 m is
    // halfway.
    const float t = Clamp01((b.size.y - 6.0f) / 50.0f);
    const Colour roof = Mix({214, 196, 170, 255}, {92, 100, 120, 255}, t);
    Box(b.position, b.size, b.yaw, {40, 40, 44, 255});
    // The full footprint is painted dark first and the roof, 0.6 m smaller on each side, over it,
    // which leaves an outline. The 0.1 m minimum keeps the roof's size positive on very narrow
    // boxes.
    const Vector3 inner{std::max(0.1f, b.size.x - 1.2f), b.size.y, std::max(0.1f, b.size.z - 1.2f)};
    Box(b.position, inner, b.yaw, roof);
  }

  void Obstacle(const MapBox& o) {
    if (o.kind == "tree") {
      c_.Disc(P(o.position), M(2.2f), {34, 92, 40, 230});
      return;
    }
    Box(o.position, o.size, o.yaw,
        o.kind == "barrier" ? Colour{230, 60, 50, 255} : Colour{120, 120, 120, 255});
  }

  // The first match wins. Waiting beats free turning inside an intersection, and elsewhere
  // closable beats the road's kind, so a closable avenue shows the closable colour.
  static Colour LaneColour(const MapRoad& road, const MapLane& lane) {
    if (lane.isIntersection || road.intersectionId >= 0) {
      if (lane.waitForClearIntersection) return pc::kWaitingLane;
      if (lane.dontWaitForThisLane) return pc::kFreeTurnLane;
      return pc::kIntersectionLane;
    }
    if (road.closable) return pc::kClosableLane;
    if (road.kind == road_kind::kDeadEnd) return pc::kDeadEndLane;
    if (road.kind == road_kind::kAvenue) return pc::kAvenueLane;
    if (road.kind == road_kind::kCorner) return pc::kCornerLane;
    return pc::kStreetLane;
  }

  void Lanes(const MapNetwork& network) {
    for (const MapRoad& road : network.roads) {
      const bool junction = road.intersectionId >= 0;
      for (const MapLane& lane : road.lanes) {
        if (!lane.curve) continue;
        const Colour colour = LaneColour(road, lane);
        const std::array<Vector3, 4> pts = lane.curve->CachedPoints();
        const std::size_t controls = lane.curve->controls.size();
        constexpr int kSamples = 16;
        Vector2 previous = P(pts[0]);
        // The curve is drawn as 16 straight pieces; the round caps of Line close the gaps where
        // they meet at an angle.
        for (int i = 1; i <= kSamples; ++i) {
          const Vector2 next =
              P(LaneBezierHandler::PositionOn(pts, controls, static_cast<float>(i) / kSamples, true));
          c_.Line(previous, next, M(junction ? 0.15f : 0.22f), colour);
          previous = next;
        }
        if (!junction) Arrows(pts, controls, colour);
        // A lane that leads nowhere gets a disc at its end, whatever the kind of its road.
        if (lane.jointLanes.empty()) c_.Disc(P(pts[3]), M(1.0f), pc::kDeadEndLane);
      }
    }
  }

  // A chevron every 25 m or so (at least one, in the middle) pointing the way of travel.
  void Arrows(const std::array<Vector3, 4>& pts, std::size_t controls, const Colour& colour) {
    const float length = LaneBezierHandler::LengthOf(pts, controls, 10);
    // A 60 m lane gets 2 chevrons, at t = 0.25 and 0.75; below 50 m there is a single one at 0.5.
    const int count = std::max(1, static_cast<int>(length / 25.0f));
    for (int i = 0; i < count; ++i) {
      const float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
      const Vector3 at = LaneBezierHandler::PositionOn(pts, controls, t, true);
      Vector3 forward = Normalized(LaneBezierHandler::VelocityOn(pts, controls, t));
      // Dropping the height shortens the vector on a slope, so it is normalised again to keep the
      // chevrons the same size.
      forward.y = 0.0f;
      forward = Normalized(forward);
      const Vector3 side = Cross(kUp, forward);
      const Vector2 tip = P(at + forward * 1.2f);
      c_.Line(tip, P(at - forward * 0.6f + side * 0.9f), M(0.22f), colour);
      c_.Line(tip, P(at - forward * 0.6f - side * 0.9f), M(0.22f), colour);
    }
  }

  void Prop(const MapProp& p) {
    // Unlisted kinds keep this grey and the 0.5 m radius. Only a fence uses the yaw, as the others
    // are drawn as discs.
    Colour colour{150, 150, 150, 255};
    float radius = 0.5f;
    if (p.kind == "cone") colour = {255, 120, 20, 255};
    if (p.kind == "barrel") colour = {150, 40, 30, 255};
    if (p.kind == "crate") colour = {170, 120, 60, 255};
    if (p.kind == "fence") {
      Box(p.position, {3.0f, 1.0f, 0.3f}, p.yaw, {225, 225, 215, 255});
      return;
    }
    if (p.kind == "crate") radius = 0.7f;
    c_.Disc(P(p.position), M(radius), colour);
  }

  void Pad(const MapVolume& pad) {
    Colour colour{255, 230, 40, 255};
    if (pad.name == "Booster2") colour = {255, 170, 0, 255};
    if (pad.name == "Booster3") colour = {170, 70, 230, 255};
    if (pad.name == "Booster4") colour = {40, 220, 230, 255};
    Box(pad.position, pad.size, pad.yaw, colour);
    // The way it pushes: along its facing, or back against it for the pad that brakes.
    const float sign = pad.name == "Booster3" ? -1.0f : 1.0f;
    const Vector3 forward = AngleAxis(pad.yaw, kUp) * kForward * sign;
    const Vector3 side = Cross(kUp, forward);
    const Vector2 tip = P(pad.position + forward * 1.6f);
    c_.Line(tip, P(pad.position - forward * 0.4f + side * 1.1f), M(0.3f), {30, 30, 30, 255});
    c_.Line(tip, P(pad.position - forward * 0.4f - side * 1.1f), M(0.3f), {30, 30, 30, 255});
  }

  void Spawn() {
    const Vector2 at = P(map_.spawn.position);
    // The larger white disc goes first and leaves a 1 m rim around the coloured one.
    c_.Disc(at, M(4.0f), {255, 255, 255, 255});
    c_.Disc(at, M(3.0f), pc::kSpawn);
    const Vector3 forward = AngleAxis(map_.spawn.yaw, kUp) * kForward;
    c_.Line(at, P(map_.spawn.position + forward * 8.0f), M(0.6f), pc::kSpawn);
  }

  void ScaleBar() {
    // 100 m in the lower left corner.
    const float y = c_.ToPixel(0.0f, southEdge_).y - M(8.0f);
    // x is a plain pixel distance from the canvas's left edge, while y is measured up from the
    // southern edge of the area.
    const float x = M(10.0f);
    c_.Line({x, y}, {x + M(100.0f), y}, M(0.8f), {255, 255, 255, 255});
    for (int i = 0; i <= 4; ++i) {
      const float tx = x + M(25.0f * static_cast<float>(i));
      c_.Line({tx, y - M(2.0f)}, {tx, y + M(2.0f)}, M(0.5f), {255, 255, 255, 255});
    }
  }

  const MapDocument& map_;
  Canvas& c_;
  float southEdge_;
};

// The area to draw: the ground surfaces, or everything when the map has none.
void PictureBounds(const MapDocument& map, Vector2& lo, Vector2& hi) {
  // The limits start inside out, so the first point taken sets both. If lo.x is still above hi.x
  // afterwards, no ground vertex was found and the fallback runs.
  lo = Vector2(1e30f);
  hi = Vector2(-1e30f);
  auto take = [&](const Vector3& p) {
    lo = glm::min(lo, Vector2(p.x, p.z));
    hi = glm::max(hi, Vector2(p.x, p.z));
  };
  for (const MapSurface& s : map.surfaces) {
    if (s.layer == "Road") continue;
    for (const Vector3& v : s.vertices) take(v);
  }
  if (lo.x > hi.x) {
    for (const MapSurface& s : map.surfaces) {
      for (const Vector3& v : s.vertices) take(v);
    }
    for (const MapNetwork& n : map.networks) {
      for (const MapRoad& r : n.roads) {
        for (const MapLane& l : r.lanes) {
          if (!l.curve) continue;
          take(l.curve->start);
          take(l.curve->end);
        }
      }
    }
    for (const MapBox& b : map.buildings) take(b.position);
    for (const MapVolume& w : map.water) take(w.position);
    // The spawn is always taken, so even an otherwise empty map gets real bounds: 40 m by 40 m
    // with the margin. The margin also makes room for buildings and water, which count only by
    // their centres.
    take(map.spawn.position);
    lo -= Vector2(20.0f);
    hi += Vector2(20.0f);
  }
}

}  // namespace

Texture RenderMapPreview(const MapDocument& map, const MapPreviewOptions& options) {
  Vector2 lo;
  Vector2 hi;
  PictureBounds(map, lo, hi);
  // At least 1 m each way, so the division for the scale never meets zero.
  const Vector2 extent = glm::max(hi - lo, Vector2(1.0f));
  const int maxSide = std::max(16, options.maxSide);
  float scale = options.pixelsPerMetre > 0.0f ? options.pixelsPerMetre : MapPreviewOptions{}.pixelsPerMetre;
  // Lowers the scale when the longer side would not fit: 2000 m with a maxSide of 1000 gives at
  // most 0.5 pixels per metre. The limit is for the finished picture, so supersampling is
  // multiplied in afterwards.
  scale = std::min(scale, static_cast<float>(maxSide) / std::max(extent.x, extent.y));
  Canvas canvas(lo, lo + extent, scale * static_cast<float>(kSupersample));
  PreviewPainter(map, canvas, lo.y).Paint();
  return canvas.Downsample(kSupersample);
}

}  // namespace fw
