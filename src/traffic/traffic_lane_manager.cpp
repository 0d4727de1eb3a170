// TrafficLaneManager: creation, the spark pool, map activation, monitored transforms and closed roads.
#include "traffic/traffic_lane_manager.hpp"

#include <algorithm>

#include "platform/application.hpp"
#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/particle_system.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {
constexpr int kSparkPoolSize = 5;
}  // namespace

void TrafficLaneManager::Awake() {
  if (Instance == nullptr) Instance = this;
  CachedGraphicsTier = App().graphicsTier;
  CreateSparkPool();
}

void TrafficLaneManager::OnDisable() {
  if (clearingTraffic_) FinishClearingTraffic();
}

void TrafficLaneManager::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void TrafficLaneManager::CreateSparkPool() {
  const GameObject* spark = HitParticle.Get();
  for (int i = 0; i < kSparkPoolSize; ++i) {
    GameObject* clone = spark != nullptr ? world().Instantiate(*spark, kZero, kIdentity) : nullptr;
    SparkPool.emplace_back(clone);
  }
}

void TrafficLaneManager::ActivateSparkAt(const Vector3& InPos) {
  if (SparkPool.empty()) return;
  const SparkData& spark = SparkPool[static_cast<std::size_t>(SparkID)];
  if (GameObject* go = spark.Obj.Get()) go->transform().SetPosition(InPos);
  if (ParticleSystem* ps = spark.Particle.Get()) ps->Play(true);
  SparkID = SparkID >= kSparkPoolSize - 1 ? 0 : SparkID + 1;
}

void TrafficLaneManager::SetActiveMap(int MapID) {
  if (MapID < 0 || static_cast<std::size_t>(MapID) >= TrafficData.size()) {
    Log::Error("Traffic map {} does not exist ({} maps)", MapID, TrafficData.size());
    return;
  }
  CachedActiveMap = MapID;
  ActiveMapTrafficData = &TrafficData[static_cast<std::size_t>(MapID)];
  ResetAllClosedRoads();
}

void TrafficLaneManager::ResetAllClosedRoads() {
  if (ActiveMapTrafficData == nullptr) return;
  for (TrafficRoadData& road : ActiveMapTrafficData->RoadData) road.RoadClosed = false;
}

void TrafficLaneManager::ClearMonitoredTransforms() {
  TrafficMonitoredTransforms.clear();
  CachedTrafficMonitoredTransformCount = 0;
}

void TrafficLaneManager::AddMonitoredTransform(Transform& InTransform) {
  TrafficMonitoredTransforms.emplace_back(&InTransform);
  ++CachedTrafficMonitoredTransformCount;
}

void TrafficLaneManager::RemoveMonitoredTransform(Transform& InTransform) {
  const Ref<Transform> key(&InTransform);
  const auto removed = std::erase(TrafficMonitoredTransforms, key);
  CachedTrafficMonitoredTransformCount -= static_cast<int>(removed);
}

void TrafficLaneManager::CloseRoad(int RoadID) {
  if (ActiveMapTrafficData == nullptr || RoadID < 0 || RoadID >= ActiveMapTrafficData->RoadCount) {
    Log::Error("Cannot close road {}: it is not a road of the active traffic map", RoadID);
    return;
  }
  ActiveMapTrafficData->RoadData[static_cast<std::size_t>(RoadID)].RoadClosed = true;
}

void TrafficLaneManager::CloseIntersection(int IntersectionID) {
  if (ActiveMapTrafficData == nullptr) return;
  for (TrafficRoadData& road : ActiveMapTrafficData->RoadData) {
    if (road.IntersectionID == IntersectionID) road.RoadClosed = true;
  }
}

TrafficLaneData& TrafficLaneManager::GetLane(const JointLaneData& LaneData) const {
  TrafficRoadData& road = ActiveMapTrafficData->RoadData[static_cast<std::size_t>(LaneData.RoadID)];
  return road.Lanes[static_cast<std::size_t>(LaneData.LaneID)];
}

}  // namespace fw
