// Shape fitting: least-squares cubics with fixed ends and end directions, refined by Newton steps
// on the parameters, split in halves until every lane of a road fits.
#include "world/shape_fit.hpp"

#include <algorithm>
#include <cmath>

namespace fw {

namespace {

constexpr int kCurveSamples = 48;
constexpr float kShapeStep = 0.5f;  // [Units: m] between the shape points that are measured
// A shape longer than 500 m (or a broken one) is measured at no more points than this, spread out,
// so that one lane cannot make the import take minutes.
constexpr float kMaxShapeSamples = 1000.0f;
constexpr float kStraightSlack = 0.02f;

// The way a shape leaves its end point a towards b and c. A shape drawn from a smooth curve bends a
// little at every point, and its true direction at the end lies off the first segment: a parabola
// through the three points finds it. A corner (a bend of more than a few degrees), or segments of
// unlike lengths, are taken as meant, and the first segment gives the direction.
Vector3 EndDirection(const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 first = b - a;
  const float h1 = Magnitude(first);
  const float h2 = Distance(b, c);
  if (h2 <= 0.0f || h1 <= 0.0f || Dot(Normalized(first), Normalized(c - b)) < std::cos(10.0f * kDeg2Rad))
    return first;
  if (h1 > 2.0f * h2 || h2 > 2.0f * h1) return first;  // a long run into a short bend, or the other way
  const float h = h1 + h2;
  return -(2.0f * h1 + h2) / (h1 * h) * a + h / (h1 * h2) * b - h1 / (h2 * h) * c;
}

struct Measured {
  const std::vector<Vector3>* points = nullptr;
  std::vector<float> along;  // [Units: m] from the first point
  [[nodiscard]] float length() const { return along.back(); }

  explicit Measured(const std::vector<Vector3>& p) : points(&p), along(p.size(), 0.0f) {
    for (std::size_t i = 1; i < p.size(); ++i) along[i] = along[i - 1] + Distance(p[i - 1], p[i]);
  }
  // The shape bends by less than a few degrees at its point k.
  [[nodiscard]] bool Smooth(std::size_t k) const {
    const std::vector<Vector3>& p = *points;
    return Dot(Normalized(p[k] - p[k - 1]), Normalized(p[k + 1] - p[k])) > std::cos(10.0f * kDeg2Rad);
  }
  // The derivative at s of the parabola through points k, k + 1 and k + 2.
  [[nodiscard]] Vector3 ParabolaDirection(std::size_t k, float s) const {
    const std::vector<Vector3>& p = *points;
    const float t0 = along[k];
    const float t1 = along[k + 1];
    const float t2 = along[k + 2];
    if (t1 - t0 <= 0.0f || t2 - t1 <= 0.0f) return p[k + 1] - p[k];
    return p[k] * ((2.0f * s - t1 - t2) / ((t0 - t1) * (t0 - t2))) +
           p[k + 1] * ((2.0f * s - t0 - t2) / ((t1 - t0) * (t1 - t2))) +
           p[k + 2] * ((2.0f * s - t0 - t1) / ((t2 - t0) * (t2 - t1)));
  }
  [[nodiscard]] Vector3 At(float s) const {
    const std::vector<Vector3>& p = *points;
    if (s <= 0.0f) return p.front();
    if (s >= length()) return p.back();
    const auto it = std::upper_bound(along.begin(), along.end(), s);
    const auto i = static_cast<std::size_t>(it - along.begin());
    const float span = along[i] - along[i - 1];
    return span > 0.0f ? Lerp(p[i - 1], p[i], (s - along[i - 1]) / span) : p[i];
  }
  // The way the shape runs at a fraction: its end segments at the ends, a chord across a metre either
  // side in between, so that both pieces meeting there share it.
  // Pieces meet at a corner's angle. A corner turns by more than 30 degrees, or is a lone bend of
  // more than a couple of degrees between two long segments: a street drawn as a few straight
  // runs. Bends that follow one another the same way draw a curve.
  [[nodiscard]] bool Corner(std::size_t k) const {
    const std::vector<Vector3>& p = *points;
    const float bend = Turn(k);
    if (std::fabs(bend) > 30.0f * kDeg2Rad) return true;
    constexpr float kLongSegment = 8.0f;  // [Units: m]
    if (std::fabs(bend) < 2.0f * kDeg2Rad) return false;
    if (Distance(p[k], p[k - 1]) < kLongSegment || Distance(p[k + 1], p[k]) < kLongSegment) return false;
    auto sameWay = [&](std::size_t j) {
      return bend * Turn(j) > 0.0f && std::fabs(Turn(j)) > 0.5f * std::fabs(bend);
    };
    return !(k >= 2 && sameWay(k - 1)) && !(k + 2 < p.size() && sameWay(k + 1));
  }
  // [Units: radians] The signed turn of the shape at its point k, seen from above.
  [[nodiscard]] float Turn(std::size_t k) const {
    const std::vector<Vector3>& p = *points;
    const Vector3 a = p[k] - p[k - 1];
    const Vector3 b = p[k + 1] - p[k];
    return std::atan2(a.x * b.z - a.z * b.x, a.x * b.x + a.z * b.z);
  }

  // `leaving`: the way a piece starting here sets out (it differs from the way one ending here
  // arrives only at a corner).
  [[nodiscard]] Vector3 Direction(float fraction, bool leaving) const {
    const std::vector<Vector3>& p = *points;
    Vector3 d;
    const std::size_t n = p.size();
    if (fraction <= 0.0f) {
      d = n > 2 && !Corner(1) ? EndDirection(p[0], p[1], p[2]) : p[1] - p[0];
    } else if (fraction >= 1.0f) {
      d = n > 2 && !Corner(n - 2) ? -EndDirection(p[n - 1], p[n - 2], p[n - 3]) : p[n - 1] - p[n - 2];
    } else {
      // At a point of the shape along the chord over its two segments: halfway between them where
      // they are alike, and mostly along a long one that a short one bends into. Elsewhere, where the shape
      // is drawn from a smooth curve, along the parabola through the nearest three points, and along the
      // segment where a corner is near.
      const float s = fraction * length();
      const auto next =
          static_cast<std::size_t>(std::upper_bound(along.begin(), along.end(), s) - along.begin());
      const std::size_t i = std::clamp<std::size_t>(next, 1, p.size() - 1);
      const Vector3 segment = Normalized(p[i] - p[i - 1]);
      d = segment;
      if (i >= 2 && s - along[i - 1] < 1e-3f) {
        d = Corner(i - 1) ? (leaving ? p[i] - p[i - 1] : p[i - 1] - p[i - 2]) : p[i] - p[i - 2];
      } else if (i + 1 < p.size() && along[i] - s < 1e-3f) {
        d = Corner(i) ? (leaving ? p[i + 1] - p[i] : p[i] - p[i - 1]) : p[i + 1] - p[i - 1];
      } else if (i + 1 < p.size() && Smooth(i)) {
        d = ParabolaDirection(i - 1, s);
      } else if (i >= 2 && Smooth(i - 1)) {
        d = ParabolaDirection(i - 2, s);
      }
    }
    const Vector3 unit = Normalized(d);
    return SqrMagnitude(unit) > 0.0f ? unit : Normalized(p.back() - p.front());
  }
};

float DistanceToSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
  const Vector3 ab = b - a;
  const float len2 = Dot(ab, ab);
  const float t = len2 > 0.0f ? std::clamp(Dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return Distance(p, a + ab * t);
}

float DistanceToPolyline(const Vector3& p, const std::vector<Vector3>& line) {
  float best = Distance(p, line.front());
  for (std::size_t i = 1; i < line.size(); ++i)
    best = std::min(best, DistanceToSegment(p, line[i - 1], line[i]));
  return best;
}

Vector3 Derivative(const CubicPiece& c, float t) {
  const float u = 1.0f - t;
  return 3.0f * u * u * (c.control1 - c.start) + 6.0f * u * t * (c.control2 - c.control1) +
         3.0f * t * t * (c.end - c.control2);
}

Vector3 SecondDerivative(const CubicPiece& c, float t) {
  return 6.0f * (1.0f - t) * (c.control2 - 2.0f * c.control1 + c.start) +
         6.0f * t * (c.end - 2.0f * c.control2 + c.control1);
}

CubicPiece Straight(const Vector3& a, const Vector3& b) {
  return {a, a + (b - a) / 3.0f, b - (b - a) / 3.0f, b, true};
}

bool IsStraight(const std::vector<Vector3>& points, const Vector3& d0, const Vector3& d1) {
  const Vector3 chord = points.back() - points.front();
  const float length = Magnitude(chord);
  if (length <= 0.0f) return false;
  const Vector3 dir = chord / length;
  const float aligned = std::cos(0.5f * kDeg2Rad);
  if (Dot(d0, dir) < aligned || Dot(d1, dir) < aligned) return false;
  return std::all_of(points.begin(), points.end(), [&](const Vector3& p) {
    return DistanceToSegment(p, points.front(), points.back()) <= kStraightSlack;
  });
}

// Handle lengths along the fixed end directions that best fit the points at the given parameters.
CubicPiece Solve(const std::vector<Vector3>& d, const std::vector<float>& u, const Vector3& t0,
                 const Vector3& t1) {
  const Vector3 p0 = d.front();
  const Vector3 p3 = d.back();
  double c00 = 0.0;
  double c01 = 0.0;
  double c11 = 0.0;
  double x0 = 0.0;
  double x1 = 0.0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const float s = u[i];
    const float r = 1.0f - s;
    const float b0 = r * r * r;
    const float b1 = 3.0f * s * r * r;
    const float b2 = 3.0f * s * s * r;
    const float b3 = s * s * s;
    const Vector3 a1 = t0 * b1;
    const Vector3 a2 = -t1 * b2;
    const Vector3 rest = d[i] - p0 * (b0 + b1) - p3 * (b2 + b3);
    c00 += Dot(a1, a1);
    c01 += Dot(a1, a2);
    c11 += Dot(a2, a2);
    x0 += Dot(a1, rest);
    x1 += Dot(a2, rest);
  }
  const float chord = Distance(p0, p3);
  const double det = c00 * c11 - c01 * c01;
  double a = chord / 3.0;
  double b = chord / 3.0;
  if (std::fabs(det) > 1e-12) {
    a = (x0 * c11 - x1 * c01) / det;
    b = (c00 * x1 - c01 * x0) / det;
  }
  // A handle that points backwards or reaches past the whole stretch gives loops: use thirds.
  const double reach = 2.0 * static_cast<double>(ShapeLength(d));
  if (!(a > 1e-3 * chord) || !(b > 1e-3 * chord) || a > reach || b > reach) {
    a = chord / 3.0;
    b = chord / 3.0;
  }
  return {p0, p0 + t0 * static_cast<float>(a), p3 - t1 * static_cast<float>(b), p3, false};
}

CubicPiece FitOne(const std::vector<Vector3>& d, const Vector3& t0, const Vector3& t1) {
  if (IsStraight(d, t0, t1)) return Straight(d.front(), d.back());
  const Measured m(d);
  std::vector<float> u(d.size(), 0.0f);
  for (std::size_t i = 0; i < d.size(); ++i) u[i] = m.length() > 0.0f ? m.along[i] / m.length() : 0.0f;
  CubicPiece best = Solve(d, u, t0, t1);
  float bestError = ShapeDistance(best, d);
  for (int round = 0; round < 4; ++round) {
    for (std::size_t i = 1; i + 1 < d.size(); ++i) {
      const Vector3 q = best.At(u[i]) - d[i];
      const Vector3 q1 = Derivative(best, u[i]);
      const float denominator = Dot(q1, q1) + Dot(q, SecondDerivative(best, u[i]));
      if (std::fabs(denominator) > 1e-9f) u[i] = std::clamp(u[i] - Dot(q, q1) / denominator, 0.0f, 1.0f);
    }
    const CubicPiece next = Solve(d, u, t0, t1);
    const float error = ShapeDistance(next, d);
    if (error >= bestError) break;
    best = next;
    bestError = error;
  }
  return best;
}

}  // namespace

Vector3 CubicPiece::At(float t) const {
  const float u = 1.0f - t;
  return u * u * u * start + 3.0f * u * u * t * control1 + 3.0f * u * t * t * control2 + t * t * t * end;
}

float ShapeLength(const std::vector<Vector3>& polyline) {
  float length = 0.0f;
  for (std::size_t i = 1; i < polyline.size(); ++i) length += Distance(polyline[i - 1], polyline[i]);
  return length;
}

std::vector<Vector3> SubShape(const std::vector<Vector3>& polyline, float from, float to) {
  const Measured m(polyline);
  const float s0 = from * m.length();
  const float s1 = to * m.length();
  std::vector<Vector3> out{m.At(s0)};
  for (std::size_t i = 1; i + 1 < polyline.size(); ++i) {
    if (m.along[i] > s0 && m.along[i] < s1) out.push_back(polyline[i]);
  }
  out.push_back(m.At(s1));
  return out;
}

namespace {

struct Deviation {
  float distance = 0.0f;  // [Units: m]
  float fraction = 0.5f;  // of the polyline's length, where it is largest
};

// The polyline's own points are measured (every half metre) against the piece, and the piece's
// samples against the polyline, whichever is farther.
Deviation Deviate(const CubicPiece& piece, const std::vector<Vector3>& polyline) {
  std::vector<Vector3> curve(kCurveSamples + 1);
  for (int i = 0; i <= kCurveSamples; ++i)
    curve[static_cast<std::size_t>(i)] = piece.At(static_cast<float>(i) / kCurveSamples);
  const float total = std::max(ShapeLength(polyline), 1e-6f);
  const float step = std::max(kShapeStep, total / kMaxShapeSamples);
  Deviation worst;
  worst.distance = -1.0f;
  float along = 0.0f;
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
    const float span = Distance(polyline[i], polyline[i + 1]);
    const int steps = std::max(1, static_cast<int>(std::ceil(span / step)));
    for (int k = 0; k <= steps; ++k) {
      const float f = static_cast<float>(k) / static_cast<float>(steps);
      const float d = DistanceToPolyline(Lerp(polyline[i], polyline[i + 1], f), curve);
      if (d > worst.distance) worst = {d, (along + f * span) / total};
    }
    along += span;
  }
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const float d = DistanceToPolyline(curve[i], polyline);
    if (d > worst.distance) worst = {d, static_cast<float>(i) / kCurveSamples};
  }
  return worst;
}

// Where to split a stretch that does not fit: at the shape's corner nearest the worst point, as a
// shape changes course at its points, unless that leaves a sliver; else at the worst point.
float SplitNear(const Measured& m, float worst, float f0, float f1, float minFraction) {
  const float margin = std::max(minFraction, 1e-3f * (f1 - f0));
  float best = -1.0f;
  for (std::size_t i = 1; i + 1 < m.along.size(); ++i) {
    const float f = m.along[i] / m.length();
    if (f < f0 + margin || f > f1 - margin) continue;
    if (best < 0.0f || std::fabs(f - worst) < std::fabs(best - worst)) best = f;
  }
  if (best >= 0.0f) return best;
  return std::clamp(worst, f0 + 0.2f * (f1 - f0), f1 - 0.2f * (f1 - f0));
}

}  // namespace

float ShapeDistance(const CubicPiece& piece, const std::vector<Vector3>& polyline) {
  return Deviate(piece, polyline).distance;
}

ShapeFit FitShapes(const std::vector<std::vector<Vector3>>& polylines, const ShapeFitOptions& options) {
  std::vector<Measured> shapes;
  shapes.reserve(polylines.size());
  float longest = 0.0f;
  for (const std::vector<Vector3>& p : polylines) {
    shapes.emplace_back(p);
    longest = std::max(longest, shapes.back().length());
  }
  ShapeFit out;
  out.pieces.resize(polylines.size());
  if (polylines.empty()) return out;
  // Stretches still to fit, last first so that pieces come out in order.
  std::vector<std::pair<float, float>> todo{{0.0f, 1.0f}};
  int pieces = 1;
  while (!todo.empty()) {
    const auto [f0, f1] = todo.back();
    todo.pop_back();
    std::vector<CubicPiece> fitted;
    float worst = 0.0f;
    float split = 0.5f;
    const Measured* worstShape = &shapes.front();
    for (const Measured& m : shapes) {
      const std::vector<Vector3> stretch = SubShape(*m.points, f0, f1);
      fitted.push_back(FitOne(stretch, m.Direction(f0, true), m.Direction(f1, false)));
      const Deviation d = Deviate(fitted.back(), stretch);
      if (d.distance > worst) {
        worst = d.distance;
        split = f0 + (f1 - f0) * d.fraction;
        worstShape = &m;
      }
    }
    const bool splittable =
        (f1 - f0) * longest >= 2.0f * options.minPieceLength && pieces < options.maxPieces;
    if (worst > options.tolerance && splittable) {
      const float at = SplitNear(*worstShape, split, f0, f1, options.minPieceLength / longest);
      todo.emplace_back(at, f1);
      todo.emplace_back(f0, at);
      ++pieces;
      continue;
    }
    for (std::size_t k = 0; k < shapes.size(); ++k) out.pieces[k].push_back(fitted[k]);
    out.worst = std::max(out.worst, worst);
  }
  return out;
}

}  // namespace fw
