// What the city's frozen props cost the physics: a step of the default city (road meshes, buildings,
// the player's car on four wheels, 50 lane cars) with 500 untouched props in view and 500 out of
// view, against the same city without props (target: the props add under 10% to the step).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "platform/renderer.hpp"
#include "platform/world.hpp"
#include "traffic/unfreeze_manager.hpp"
#include "world/city_generator.hpp"
#include "world/props.hpp"

namespace {

using fw::GameObject;
using fw::Vector3;

constexpr float kStep = 0.02f;
constexpr int kLaneCars = 50;
constexpr int kPropsEachWay = 500;

const fw::MapDocument& City() {
  static const fw::MapDocument city = fw::GenerateCity(fw::CityOptions{});
  return city;
}

float DistanceToSegmentXZ(const Vector3& p, const Vector3& a, const Vector3& b) {
  const fw::Vector2 ab(b.x - a.x, b.z - a.z);
  const fw::Vector2 ap(p.x - a.x, p.z - a.z);
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0.0f ? std::clamp(glm::dot(ap, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(ap - ab * t);
}

struct LaneCar {
  fw::Rigidbody* body;
  Vector3 from;
  Vector3 to;
};

class CityScene {
 public:
  explicit CityScene(bool withProps) {
    const fw::MapDocument& city = City();
    for (const fw::MapSurface& s : city.surfaces) {
      GameObject& go = world_.CreateObject(s.name);
      go.AddComponent<fw::MeshCollider>().SetSharedMesh(std::make_shared<fw::Mesh>(s.ToMesh()));
    }
    for (const auto* boxes : {&city.buildings, &city.obstacles}) {
      for (const fw::MapBox& b : *boxes) {
        GameObject& go = world_.CreateObject(b.kind);
        go.transform().SetPositionAndRotation(b.position + Vector3(0.0f, b.size.y * 0.5f, 0.0f),
                                              fw::Euler(0.0f, b.yaw, 0.0f));
        go.AddComponent<fw::BoxCollider>().SetSize(b.size);
      }
    }
    AddLaneCars(city);
    AddPlayer(city.spawn);

    GameObject& cam = world_.CreateObject("Main Camera");
    cam.tag = "MainCamera";
    camera_ = &cam.AddComponent<fw::Camera>();
    fw::LimitPropRenderDistance(cam);
    cam.transform().SetPositionAndRotation(city.spawn.position + Vector3(0.0f, 3.0f, 0.0f),
                                           fw::Euler(10.0f, city.spawn.yaw, 0.0f));
    Frame();  // the static colliders join the simulation
    if (withProps) AddProps();
    for (int i = 0; i < 250; ++i) Frame();  // settle: stationary bodies fall asleep
  }

  // The traffic's and the player's part of a fixed step.
  void Drive() {
    ++tick_;
    const float t = static_cast<float>(tick_) * kStep;
    const float along = 0.5f + 0.5f * std::sin(0.2f * t);
    for (const LaneCar& car : laneCars_) car.body->MovePosition(fw::Lerp(car.from, car.to, along));
    const float torque = std::sin(0.4f * t) > 0.0f ? 900.0f : -900.0f;
    for (fw::WheelCollider* w : wheels_) w->motorTorque = torque;
  }

  void Frame() {
    Drive();
    world_.Step(kStep);
  }

  fw::World& world() { return world_; }

  // Props drawn by the camera, and props out of the physics (kinematic, collider off).
  [[nodiscard]] std::pair<int, int> PropStates() const {
    std::pair<int, int> n{0, 0};
    if (manager_ == nullptr) return n;
    for (const auto& prop : manager_->UnfreezeRigidbodies) {
      n.first += prop->gameObject().GetComponent<fw::Renderer>()->isVisible() ? 1 : 0;
      n.second += prop->gameObject().GetComponent<fw::Rigidbody>()->isKinematic() ? 1 : 0;
    }
    return n;
  }

 private:
  void AddLaneCars(const fw::MapDocument& city) {
    for (const fw::MapRoad& road : city.networks.front().roads) {
      if (road.intersectionId >= 0 || road.lanes.empty() || !road.lanes.front().curve) continue;
      const fw::MapCurve& curve = *road.lanes.front().curve;
      GameObject& car = world_.CreateObject("lane car");
      const Vector3 lift(0.0f, 0.8f, 0.0f);
      car.transform().SetPosition(curve.start + lift);
      auto& rb = car.AddComponent<fw::Rigidbody>();
      rb.SetMass(1500.0f);
      rb.SetIsKinematic(true);
      car.AddComponent<fw::BoxCollider>().SetSize({1.8f, 1.4f, 4.2f});
      laneCars_.push_back({&rb, curve.start + lift, curve.end + lift});
      if (laneCars_.size() == kLaneCars) break;
    }
  }

  void AddPlayer(const fw::MapSpawn& spawn) {
    GameObject& go = world_.CreateObject("player");
    go.tag = "Player";
    go.transform().SetPositionAndRotation(spawn.position + Vector3(0.0f, 0.5f, 0.0f),
                                          fw::Euler(0.0f, spawn.yaw, 0.0f));
    auto& box = go.AddComponent<fw::BoxCollider>();
    box.SetSize({1.8f, 0.6f, 4.0f});
    box.SetCenter({0.0f, 0.7f, 0.0f});
    auto& body = go.AddComponent<fw::Rigidbody>();
    body.SetMass(1200.0f);
    body.SetCenterOfMass({0.0f, 0.3f, 0.0f});
    for (const Vector3& m : {Vector3(-0.8f, 0.5f, 1.3f), Vector3(0.8f, 0.5f, 1.3f),
                             Vector3(-0.8f, 0.5f, -1.3f), Vector3(0.8f, 0.5f, -1.3f)}) {
      GameObject& w = world_.CreateObject("wheel", &go);
      w.transform().SetLocalPosition(m);
      auto& wc = w.AddComponent<fw::WheelCollider>();
      wc.radius = 0.35f;
      wheels_.push_back(&wc);
    }
    playerFrom_ = spawn.position;
    playerTo_ = spawn.position + fw::Euler(0.0f, spawn.yaw, 0.0f) * Vector3(0.0f, 0.0f, 40.0f);
  }

  // Places props on the ground around the camera, clear of the lane cars' and the player's paths,
  // until 500 stand in the camera's view and 500 outside it. The camera then looks all around once,
  // so that the props behind it have been seen and left the view, as they would in a drive.
  void AddProps() {
    const Vector3 eye = camera_->transform().position();
    const int propLayer = world_.layers.NameToLayer(fw::kPropLayerName);
    std::vector<fw::MapProp> props;
    int inView = 0;
    int outOfView = 0;
    const char* kinds[] = {"cone", "barrel", "crate", "fence"};
    for (int attempt = 0; attempt < 200000 && (inView < kPropsEachWay || outOfView < kPropsEachWay);
         ++attempt) {
      const float angle = world_.random.Range(0.0f, 360.0f);
      const float radius = world_.random.Range(12.0f, 100.0f);
      Vector3 p = eye + fw::Euler(0.0f, angle, 0.0f) * Vector3(0.0f, 0.0f, radius);
      fw::RaycastHit ground;
      if (!fw::Physics::Raycast(world_, {p.x, eye.y + 80.0f, p.z}, -fw::kUp, ground, 200.0f)) continue;
      if (dynamic_cast<const fw::MeshCollider*>(ground.collider.Get()) == nullptr) continue;  // a roof
      p = ground.point;
      if (!Clear(p)) continue;
      const bool seen = camera_->CanSee({p + Vector3(0.0f, 0.5f, 0.0f), Vector3(0.5f)}, propLayer);
      int& count = seen ? inView : outOfView;
      if (count >= kPropsEachWay) continue;
      ++count;
      props.push_back({kinds[props.size() % 4], p, world_.random.Range(0.0f, 360.0f)});
    }
    manager_ = &fw::PlaceProps(world_, fw::MakePropTemplates(world_), props);
    manager_->ShowAllPhysicalObjects();
    const fw::Quaternion ahead = camera_->transform().rotation();
    for (int eighth = 1; eighth <= 8; ++eighth) {
      camera_->transform().SetRotation(fw::Euler(0.0f, 45.0f * static_cast<float>(eighth), 0.0f) * ahead);
      Frame();
    }
  }

  [[nodiscard]] bool Clear(const Vector3& p) const {
    if (DistanceToSegmentXZ(p, playerFrom_ - (playerTo_ - playerFrom_), playerTo_) < 6.0f) return false;
    for (const LaneCar& car : laneCars_) {
      if (DistanceToSegmentXZ(p, car.from, car.to) < 4.0f) return false;
    }
    return true;
  }

  fw::World world_;
  fw::Camera* camera_ = nullptr;
  fw::UnfreezeManager* manager_ = nullptr;
  std::vector<LaneCar> laneCars_;
  std::vector<fw::WheelCollider*> wheels_;
  Vector3 playerFrom_{0.0f};
  Vector3 playerTo_{0.0f};
  int tick_ = 0;
};

// One physics step alone, with the lane cars and the player's car driving.
void BM_CityPhysicsStep(benchmark::State& state) {
  CityScene scene(state.range(0) != 0);
  fw::PhysicsWorld& physics = scene.world().GetSystem<fw::PhysicsWorld>();
  for (auto _ : state) {
    scene.Drive();
    physics.OnFixedStep(kStep);
  }
  state.counters["bodies"] = physics.bodyCount();
  state.counters["awake"] = physics.awakeBodyCount();
  const auto [seen, unseen] = scene.PropStates();
  state.counters["propsInView"] = seen;
  state.counters["propsOutOfPhysics"] = unseen;
}
BENCHMARK(BM_CityPhysicsStep)->ArgName("props")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A whole frame holding one fixed step, with the visibility pass over the props' renderers.
void BM_CityFrame(benchmark::State& state) {
  CityScene scene(state.range(0) != 0);
  for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_CityFrame)->ArgName("props")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
