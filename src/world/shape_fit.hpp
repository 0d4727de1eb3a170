// Fitting polylines with cubic Bezier pieces: the lane curves of an imported road network, each
// within a tolerance of the shape it stands for.
#pragma once

#include <vector>

#include "platform/math.hpp"

namespace fw {

// A straight piece has its controls on the chord a third of the way from each end.
struct CubicPiece {
  Vector3 start{0.0f};
  Vector3 control1{0.0f};
  Vector3 control2{0.0f};
  Vector3 end{0.0f};
  bool straight = false;

  [[nodiscard]] Vector3 At(float t) const;
};

struct ShapeFitOptions {
  float tolerance = 0.15f;      // [Units: m] largest distance between a piece and its stretch of shape
  int maxPieces = 256;          // [Limit: >= 1] per polyline
  float minPieceLength = 0.5f;  // [Units: m] stretches shorter than this are not split further
};

struct ShapeFit {
  std::vector<std::vector<CubicPiece>> pieces;  // per polyline, all of the same count
  float worst = 0.0f;  // [Units: m] the largest distance of any piece from its stretch
};

// Fits every polyline (each at least two points, of non-zero length) with the same number of pieces,
// split at the same fractions of their lengths, so that lanes side by side stay side by side piece
// by piece. Neighbouring pieces meet end to start and share their direction there, except at a
// corner of the shape, which they keep: a turn of more than 30 degrees at one of its points, or a
// lone turn of more than 2 between two segments of 8 m or more.
[[nodiscard]] ShapeFit FitShapes(const std::vector<std::vector<Vector3>>& polylines,
                                 const ShapeFitOptions& options = {});

// [Units: m] The largest distance from the piece to the polyline and from the polyline to the piece.
[[nodiscard]] float ShapeDistance(const CubicPiece& piece, const std::vector<Vector3>& polyline);

// The polyline between two fractions of its length.
[[nodiscard]] std::vector<Vector3> SubShape(const std::vector<Vector3>& polyline, float from, float to);

// [Units: m]
[[nodiscard]] float ShapeLength(const std::vector<Vector3>& polyline);

}  // namespace fw
