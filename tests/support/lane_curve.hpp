// A lane's curve object for tests, put together the way a map's lanes are.
#pragma once

#include <string>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/world.hpp"
#include "traffic/lane_bezier_handler.hpp"

namespace fw::test {

// An object `name` at `start` holding the curve, an "End" child at `end` and a "Bezier i" child for
// each control point, marked a start point. It is built inactive and then activated, so that the
// curve's creation hook snapshots the finished points. [Units: m]
inline LaneBezierHandler& MakeLaneCurve(World& world, const std::string& name, const Vector3& start,
                                        const Vector3& end, const std::vector<Vector3>& controls = {}) {
  GameObject& go = world.CreateObject(name);
  go.SetActive(false);
  go.transform().SetPosition(start);
  auto& curve = go.AddComponent<LaneBezierHandler>();
  GameObject& endObj = world.CreateObject("End", &go);
  endObj.transform().SetPosition(end);
  curve.EndPoint = &endObj.transform();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    GameObject& c = world.CreateObject("Bezier " + std::to_string(i), &go);
    c.transform().SetPosition(controls[i]);
    curve.BezierPoints.emplace_back(&c.transform());
  }
  curve.IsStartPoint = true;
  go.SetActive(true);
  return curve;
}

}  // namespace fw::test
