// AICarHandler: the way back to the lane: waypoint planning over the navigation mesh, spread over
// frames, and following the waypoints leg by leg until the vehicle rejoins its lane.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/nav.hpp"
#include "platform/physics.hpp"
#include "platform/world.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_lane_manager.hpp"

namespace fw {

namespace {
constexpr float kRejoinDelay = 2.0f;           // [Units: s] after the hit
constexpr float kGroundRayLift = 5.0f;         // [Units: m]
constexpr float kGroundRayLength = 100.0f;     // [Units: m]
constexpr float kGroundSampleRadius = 100.0f;  // [Units: m]
constexpr float kDivisionLength = 20.0f;       // [Units: m] between division points at most
constexpr float kDivisionRayLength = 50.0f;    // [Units: m]
constexpr float kDivisionSampleRadius = 50.0f;
constexpr float kEdgeSampleRadius = 10.0f;
constexpr float kProbeStep = 30.0f;     // [Units: degrees]
constexpr float kProbeDistance = 2.0f;  // [Units: m] from the edge
constexpr float kProbeRayLength = 50.0f;
constexpr float kOffMeshRadius = 1.0f;  // [Units: m] no mesh this close: off the mesh
constexpr std::array<float, 4> kAcrossDistances{5.0f, 10.0f, 15.0f, 20.0f};
constexpr float kAcrossSampleRadius = 5.0f;
constexpr float kMinRoadWidth = 5.0f;  // [Units: m] an opposite edge nearer than this is not one
constexpr float kWaypointSampleRadius = 15.0f;
constexpr float kFinalRayLift = 3.0f;
constexpr float kFinalRayLength = 50.0f;
constexpr float kLegSampleRadius = 150.0f;  // [Units: m] beyond this from the mesh, following ends
constexpr float kOverturnedUp = 0.3f;       // up axis this low: on its side or roof
constexpr float kOverturnedGiveUp = 3.0f;   // [Units: s] overturned this long ends following
constexpr float kRejoinImpactTime = 0.1f;   // [Units: s] a hit right after the rejoin counts

bool Found(bool ok, const NavMeshHit& hit) { return ok && std::isfinite(hit.position.x); }
}  // namespace

int AICarHandler::FirstWaypointAhead(const std::vector<Vector3>& waypoints, const Vector3& position) {
  // The stretch between two waypoints nearest to the position (in the ground plane); its end is the
  // waypoint ahead. Before the first waypoint, that one.
  int ahead = 0;
  float nearest = std::numeric_limits<float>::max();
  const Vector3 p(position.x, 0.0f, position.z);
  for (std::size_t i = 0; i + 1 < waypoints.size(); ++i) {
    const Vector3 a(waypoints[i].x, 0.0f, waypoints[i].z);
    const Vector3 b(waypoints[i + 1].x, 0.0f, waypoints[i + 1].z);
    const Vector3 ab = b - a;
    const float lengthSq = SqrMagnitude(ab);
    const float t = lengthSq > 0.0f ? Dot(p - a, ab) / lengthSq : 0.0f;
    const float d = Distance(p, a + ab * Clamp01(t));
    if (d >= nearest) continue;
    nearest = d;
    ahead = (i == 0 && t <= 0.0f) ? 0 : static_cast<int>(i) + 1;
  }
  return ahead;
}

Routine AICarHandler::InitialRejoinPathDelay() {
  co_await WaitSeconds{kRejoinDelay};
  GenerateRejoinPath();
}

void AICarHandler::GenerateRejoinPath() {
  if (SelfVehicleData == nullptr) return;
  StartRoutine(GeneratePath(SelfVehicleData->LastTargetPosition));
}

Routine AICarHandler::GeneratePath(Vector3 Destination) {
  World& w = world();
  const NavMesh& nav = w.GetSystem<NavMesh>();
  RaycastHit hit;

  // The mesh below the vehicle and below the destination, and the raw path between them.
  NavMeshHit StartPointHitNav;
  if (!Physics::Raycast(w, transform().position() + kUp * kGroundRayLift, kDown, hit, kGroundRayLength) ||
      !Found(nav.SamplePosition(hit.point, StartPointHitNav, kGroundSampleRadius), StartPointHitNav)) {
    co_return;
  }
  co_await NextFrame{};
  NavMeshHit EndPointHitNav;
  if (!Physics::Raycast(w, Destination + kUp * kGroundRayLift, kDown, hit, kGroundRayLength) ||
      !Found(nav.SamplePosition(hit.point, EndPointHitNav, kGroundSampleRadius), EndPointHitNav)) {
    co_return;
  }
  co_await NextFrame{};
  NavMeshPath TemporaryPath;
  if (!nav.CalculatePath(StartPointHitNav.position, EndPointHitNav.position, TemporaryPath) ||
      TemporaryPath.corners.empty()) {
    co_return;
  }
  co_await NextFrame{};

  // Mesh points along the raw path, at most 20 m apart; the far corner itself is never one.
  const std::uint32_t roadMask = w.layers.GetMask({"Road"});
  std::vector<Vector3> FinalPaths;
  Vector3 LastPos = TemporaryPath.corners.front();
  for (std::size_t ci = 1; ci < TemporaryPath.corners.size(); ++ci) {
    const Vector3 corner = TemporaryPath.corners[ci];
    const int splits = CeilToInt(Distance(LastPos, corner) / kDivisionLength);
    bool heightInUse = false;
    float height = 0.0f;
    for (int i = 0; i < splits; ++i) {
      Vector3 p = LerpUnclamped(LastPos, corner, static_cast<float>(i) / static_cast<float>(splits));
      if (heightInUse) p.y = height;
      if (Physics::Raycast(w, p, kDown, hit, kDivisionRayLength, roadMask) ||
          Physics::Raycast(w, p, kUp, hit, kDivisionRayLength, roadMask)) {
        p = hit.point;
      }
      NavMeshHit sample;
      if (Found(nav.SamplePosition(p, sample, kDivisionSampleRadius), sample)) {
        FinalPaths.push_back(sample.position);
        height = sample.position.y;
        heightInUse = true;
      } else {
        Log::Error("Failed to SamplePosition D:");
      }
      co_await NextFrame{};
    }
    LastPos = corner;
  }

  // One waypoint per division point, across the road from its nearer edge.
  std::vector<Vector3> PathTempStorage;
  for (const Vector3& f : FinalPaths) {
    NavMeshHit edge;
    NavMeshHit ClosestEdge;
    if (!Found(nav.FindClosestEdge(f, edge), edge) ||
        !Found(nav.SamplePosition(edge.position, ClosestEdge, kEdgeSampleRadius), ClosestEdge)) {
      continue;
    }
    const Vector3 edgePoint = ClosestEdge.position;
    const Vector3 ForwardComparedToPrevious =
        PathTempStorage.empty() ? -transform().forward() : Normalized(PathTempStorage.back() - edgePoint);
    Vector3 OffMeshPositions{0.0f};
    float angleSum = 0.0f;
    int offMeshCount = 0;
    for (float angle = 0.0f; angle < 360.0f; angle += kProbeStep) {
      const Vector3 q = edgePoint + (AngleAxis(angle, kUp) * ForwardComparedToPrevious) * kProbeDistance;
      if (Physics::Raycast(w, q + kUp * kGroundRayLift, kDown, hit, kProbeRayLength)) {
        NavMeshHit near;
        if (!Found(nav.SamplePosition(hit.point, near, kOffMeshRadius), near)) {
          OffMeshPositions += hit.point;
          angleSum += angle;
          ++offMeshCount;
        }
      } else {
        Log::Error("Failed to hit ground alignment raycast!");
      }
      co_await NextFrame{};
    }
    if (offMeshCount > 0) {
      const float MedianAngle = angleSum / static_cast<float>(offMeshCount);
      const Vector3 a = OffMeshPositions / static_cast<float>(offMeshCount);
      const Vector3 DirToOtherEdge = Normalized(edgePoint - Vector3(a.x, edgePoint.y, a.z));
      for (const float across : kAcrossDistances) {
        NavMeshHit inside;
        NavMeshHit otherEdge;
        NavMeshHit other;
        if (!Found(nav.SamplePosition(edgePoint + DirToOtherEdge * across, inside, kAcrossSampleRadius),
                   inside) ||
            !Found(nav.FindClosestEdge(inside.position, otherEdge), otherEdge) ||
            !Found(nav.SamplePosition(otherEdge.position, other, kEdgeSampleRadius), other) ||
            Distance(other.position, edgePoint) < kMinRoadWidth) {
          continue;
        }
        // The opposite edge is found: the search stops here, with or without a waypoint.
        const float fraction = MedianAngle < 180.0f ? 0.25f : 0.75f;
        NavMeshHit waypoint;
        if (Found(nav.SamplePosition(Lerp(edgePoint, other.position, fraction), waypoint,
                                     kWaypointSampleRadius),
                  waypoint)) {
          PathTempStorage.push_back(waypoint.position);
          co_await NextFrame{};
        }
        break;
      }
    }
    co_await NextFrame{};
  }

  // The destination itself, on whatever is below it.
  if (Physics::Raycast(w, Destination + kUp * kFinalRayLift, kDown, hit, kFinalRayLength)) {
    PathTempStorage.push_back(hit.point);
  } else {
    Log::Error("Failed to raycast final point. Final point not added to path list!");
  }

  PathData.GeneratedPath = std::move(PathTempStorage);
  PathData.HasPathGenerated = true;
  // Planning takes seconds, and the plan starts where the vehicle stood when it began: following
  // picks up where the vehicle is now instead of turning back for waypoints it has passed.
  const Rigidbody* body = SelfRigidbody.Get();
  PathData.CurPathId =
      FirstWaypointAhead(PathData.GeneratedPath, body != nullptr ? body->position() : transform().position());
  PathData.Path.reset();

  if (SelfVehicleData != nullptr && !SelfVehicleData->IsOnRoad && !IsDestroyed) GenerateRejoinPath();
}

void AICarHandler::UpdateAIInputs() {
  AICarVehicleData& pd = PathData;
  if (!pd.HasPathGenerated) return;
  if (pd.HasReachedDestination) {
    if (!laneSpotTaken_) {
      RejoinLane();
      return;
    }
    // Landing in the player's car would throw it clear: wait, off the throttle, until it moves on.
    Inputs.InputAcceleration = 0.0f;
    return;
  }
  const Rigidbody* body = SelfRigidbody.Get();
  if (body == nullptr) return;
  const Vector3 position = body->position();
  // Back beside its lane record: the drive has reached its destination.
  if (SelfVehicleData != nullptr &&
      Distance(position, SelfVehicleData->LastTargetPosition) <= pd.DistanceToReachWaypoint) {
    EndFollowing(false);
    return;
  }
  // A car on its side or roof goes nowhere however it steers.
  overturnedFor_ = transform().up().y < kOverturnedUp ? overturnedFor_ + Time().deltaTime : 0.0f;
  if (overturnedFor_ >= kOverturnedGiveUp) {
    EndFollowing(true);
    return;
  }
  if (!pd.Path) {
    ComputeLeg();
    return;
  }
  const NavMeshPath& leg = *pd.Path;
  if (leg.status != NavMeshPathStatus::PathComplete || leg.corners.empty()) return;
  const int last = static_cast<int>(leg.corners.size()) - 1;
  const Vector3& corner = leg.corners[static_cast<std::size_t>(std::clamp(pd.CornerId, 0, last))];
  const bool lastLeg = pd.CurPathId == static_cast<int>(pd.GeneratedPath.size()) - 1;
  float distance = 0.0f;
  AIInputCalculation(position, corner, distance);
  // On the last leg the corner is never advanced.
  if (lastLeg) return;
  if (distance <= pd.DistanceToReachWaypoint) {
    ++pd.CornerId;
    if (pd.CornerId > last) UpdateDestination();
  }
}

bool AICarHandler::ComputeLeg() {
  AICarVehicleData& pd = PathData;
  pd.Path.emplace();
  const NavMesh& nav = world().GetSystem<NavMesh>();
  const Rigidbody* body = SelfRigidbody.Get();
  NavMeshHit from;
  NavMeshHit to;
  const bool haveWaypoint = pd.CurPathId >= 0 && pd.CurPathId < static_cast<int>(pd.GeneratedPath.size());
  if (body == nullptr || !Found(nav.SamplePosition(body->position(), from, kLegSampleRadius), from) ||
      !haveWaypoint ||
      !Found(
          nav.SamplePosition(pd.GeneratedPath[static_cast<std::size_t>(pd.CurPathId)], to, kLegSampleRadius),
          to) ||
      !nav.CalculatePath(from.position, to.position, *pd.Path)) {
    EndFollowing(true);
    return false;
  }
  pd.CornerId = 1;
  return true;
}

void AICarHandler::EndFollowing(bool gaveUp) {
  PathData.HasReachedDestination = true;
  gaveUp_ = gaveUp;
}

void AICarHandler::UpdateDestination() {
  ++PathData.CurPathId;
  PathData.Path.reset();
}

void AICarHandler::RejoinLane() {
  if (Rigidbody* body = SelfRigidbody.Get()) {
    body->useGravity = true;
    body->SetIsKinematic(true);
  }
  SelfVehicleData.SetIsOnRoad(true);
  SetHazardsActive(false);
  SetWheelCollidersActive(false);
  PathData.HasPathGenerated = false;
  TimeSinceLastImpact = kRejoinImpactTime;
  overturnedFor_ = 0.0f;
  ++rejoins_;
  if (gaveUp_) ++giveUps_;
  gaveUp_ = false;
}

}  // namespace fw
