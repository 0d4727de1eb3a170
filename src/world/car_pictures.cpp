// The garage pictures' rasteriser: orthographic, depth-buffered, one shade per triangle.
#include "world/car_pictures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/math.hpp"
#include "platform/mesh_renderer.hpp"

namespace fw {

namespace {

// Draws a car object into a small texture on the CPU, without a camera or graphics device.
// ViewTriangles walks the object's hierarchy and yields shaded triangles in view space;
// RenderCarPicture scales them to fit the image, fills them into an enlarged sample grid with a
// depth value per sample, then averages blocks of samples into the final pixels. The fit needs the
// bounds of the whole car, so all triangles are gathered before the first is drawn.
struct Triangle {
  std::array<Vector3, 3> p;  // view space: x right, y up, z away from the viewer
  Color colour;
};

// The viewer stands in front of the car, to its left and above, looking at it.
const Quaternion kView = LookRotation(Normalized(Vector3(0.62f, -0.38f, -0.70f)), kUp);
const Vector3 kLight = Normalized(Vector3(-0.35f, 0.85f, -0.4f));  // towards the light, world space

std::vector<Triangle> ViewTriangles(const GameObject& car) {
  std::vector<Triangle> out;
  const Quaternion toView = Inverse(kView);
  car.VisitHierarchy(true, [&](const GameObject& go) {
    const auto* renderer = go.GetComponent<MeshRenderer>();
    if (renderer == nullptr || !renderer->mesh) return true;
    const Mesh& mesh = *renderer->mesh;
    const MaterialPtr material = renderer->material();
    const Color base = material ? material->color : kWhite;
    const Matrix4x4& toWorld = go.transform().localToWorldMatrix();
    // Indices are read three at a time and an incomplete group at the end is ignored: seven
    // indices give two triangles.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
      std::array<Vector3, 3> world{};
      bool valid = true;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t index = mesh.indices[i + k];
        // A single index beyond the vertex list drops the whole triangle, as its corner could not
        // be read.
        if (index >= mesh.vertices.size()) {
          valid = false;
          break;
        }
        world[k] = Vector3(toWorld * Vector4(mesh.vertices[index], 1.0f));
      }
      if (!valid) continue;
      const Vector3 normal = Normalized(glm::cross(world[1] - world[0], world[2] - world[0]));
      // Brightness runs from 0.38 for a face edge-on to the light up to 1.0 for one square to it.
      // The absolute value makes the winding of a triangle irrelevant, so a face turned away is
      // lit like one turned towards the light. A dot product of 0.5 gives 0.69.
      const float light = 0.38f + 0.62f * std::fabs(Dot(normal, kLight));
      Triangle t{{toView * world[0], toView * world[1], toView * world[2]},
                 {base.r * light, base.g * light, base.b * light, 1.0f}};
      out.push_back(t);
    }
    return true;
  });
  return out;
}

// Twice the signed area of the triangle a, b, p: the sign tells on which side of the line from a
// to b the point lies, and zero means on it.
float Edge(const Vector2& a, const Vector2& b, const Vector2& p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

}  // namespace

Texture RenderCarPicture(const GameObject& car, const CarPictureOptions& options) {
  // The limits keep the grid at one sample or more and at most 16384 on a side, so the buffers are
  // never empty.
  const int width = std::clamp(options.width, 1, 4096);
  const int height = std::clamp(options.height, 1, 4096);
  const int ss = std::clamp(options.supersampling, 1, 4);
  const int w = width * ss;
  const int h = height * ss;
  std::vector<Color> colour(static_cast<std::size_t>(w) * h, options.background);
  std::vector<float> depth(colour.size(), std::numeric_limits<float>::max());

  const std::vector<Triangle> triangles = ViewTriangles(car);
  Vector2 lo(std::numeric_limits<float>::max());
  Vector2 hi(std::numeric_limits<float>::lowest());
  for (const Triangle& t : triangles) {
    for (const Vector3& p : t.p) {
      lo = glm::min(lo, Vector2(p));
      hi = glm::max(hi, Vector2(p));
    }
  }
  // A car with no triangles, or with no width or height in view, would make the scale divide by
  // zero; the picture is then plain background.
  if (!triangles.empty() && hi.x > lo.x && hi.y > lo.y) {
    // Fit with a margin, keeping proportions, centred.
    const float scale =
        0.88f * std::min(static_cast<float>(w) / (hi.x - lo.x), static_cast<float>(h) / (hi.y - lo.y));
    const Vector2 centre = (lo + hi) * 0.5f;
    const auto toPixel = [&](const Vector3& p) {
      // View y points up while rows count downwards, hence the minus in the second coordinate.
      return Vector2(static_cast<float>(w) * 0.5f + (p.x - centre.x) * scale,
                     static_cast<float>(h) * 0.5f - (p.y - centre.y) * scale);
    };
    for (const Triangle& t : triangles) {
      const Vector2 a = toPixel(t.p[0]);
      const Vector2 b = toPixel(t.p[1]);
      const Vector2 c = toPixel(t.p[2]);
      const float area = Edge(a, b, c);
      // A triangle seen edge-on covers no samples, and its area is the divisor below.
      if (std::fabs(area) < 1e-6f) continue;
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
      const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
      const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
      const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          const Vector2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
          // Dividing by the signed area makes the weights positive inside the triangle for either
          // winding, so both sides of a face are drawn.
          const float wa = Edge(b, c, p) / area;
          const float wb = Edge(c, a, p) / area;
          const float wc = 1.0f - wa - wb;
          if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
          // The view has no perspective, so depth can be blended linearly across the triangle.
          const float z = wa * t.p[0].z + wb * t.p[1].z + wc * t.p[2].z;
          const std::size_t i = static_cast<std::size_t>(y) * w + x;
          // Smaller z is nearer the viewer. At equal depth the triangle drawn first stays.
          if (z >= depth[i]) continue;
          depth[i] = z;
          colour[i] = t.colour;
        }
      }
    }
  }

  Texture picture;
  picture.name = car.name;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 4U);
  const float samples = static_cast<float>(ss * ss);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Color sum{0.0f, 0.0f, 0.0f, 0.0f};
      for (int sy = 0; sy < ss; ++sy) {
        for (int sx = 0; sx < ss; ++sx) {
          const Color& c = colour[static_cast<std::size_t>(y * ss + sy) * w + (x * ss + sx)];
          // Colours are weighted by alpha so that a transparent background does not tint the car's
          // edges. With three opaque red samples and one clear one, the sums are red 3 and alpha
          // 3: the pixel becomes full red at alpha 0.75, not a darker red.
          sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
        }
      }
      const float alpha = sum.a / samples;
      const float un = sum.a > 0.0f ? 1.0f / sum.a : 0.0f;  // back from premultiplied
      const std::array<float, 4> rgba = {sum.r * un, sum.g * un, sum.b * un, alpha};
      // Four bytes per pixel in the order red, green, blue, alpha, with the top row first.
      const std::size_t o = (static_cast<std::size_t>(y) * width + x) * 4U;
      for (std::size_t k = 0; k < 4; ++k)
        picture.pixels[o + k] = static_cast<std::uint8_t>(std::lround(Clamp01(rgba[k]) * 255.0f));
    }
  }
  return picture;
}

}  // namespace fw
