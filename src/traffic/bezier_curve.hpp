// BezierCurve: a chain of cubic segments stored as points local to the component's object, for
// scene logic that needs paths longer than one lane.
#pragma once

#include <vector>

#include "platform/component.hpp"
#include "platform/math.hpp"

namespace fw {

class BezierCurve : public Behaviour {
 public:
  // Segment s uses points 3s .. 3s + 3; consecutive segments share their joining point, so n
  // segments take 3n + 1 points. Local to this object's position.
  std::vector<Vector3> Points;
  // Authoring and display settings; nothing reads them at run time.
  bool ScriptDisabled = false;
  bool IsPlayerPath = false;
  int DisplayMargin = 5;
  int DisplayCenter = 5;
  bool DrawLinkLines = false;
  float OpacityOfHidden = 0.25f;

  // Points[i]; the zero vector (and an error line) for an index outside the list.
  [[nodiscard]] Vector3 GetPointPos(int i) const;
  // True for a segment of index 1 or more whose two inner points are both the zero vector.
  [[nodiscard]] bool IsTeleportPoint(int StartingPoint) const;
  // Point of segment StartingPoint at t (clamped). InWorldSpace adds this object's world
  // position only: its rotation and scale are not applied.
  [[nodiscard]] Vector3 GetPoint(float t, int StartingPoint, bool InWorldSpace) const;
  // Polyline length of the segment (see Bezier::GetLength). [Limit: Accuracy > 1]
  [[nodiscard]] float GetLength(int StartingPoint, int Accuracy) const;
  // First derivative of the segment in local space.
  [[nodiscard]] Vector3 GetVelocity(float t, int StartingPoint) const;
  // Rotation looking along the segment with world up; identity where the derivative is zero.
  [[nodiscard]] Quaternion GetDirection(float t, int StartingPoint) const;

 private:
  // False (with the error line) when the segment runs past the end of Points.
  [[nodiscard]] bool HasSegment(int StartingPoint) const;
};

}  // namespace fw
