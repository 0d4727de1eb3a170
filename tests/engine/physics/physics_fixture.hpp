// Small scenes for the physics tests: ground, boxes, a four-wheeled car and an event recorder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/physics.hpp"
#include "support/test_world.hpp"

namespace fw::test {

// Writes down every collision and trigger entry its object hears about.
class ContactRecorder : public Behaviour {
 public:
  struct Entry {
    bool trigger = false;
    std::string other;          // name of the other side's object (or of the trigger's collider object)
    std::string otherCollider;  // name of the other collider's own object
    Vector3 relativeVelocity{0.0f};
    int contacts = 0;
    Vector3 firstPoint{0.0f};
    Vector3 firstNormal{0.0f};
    bool otherHasBody = false;
  };
  std::vector<Entry> entries;

  void OnCollisionEnter(const Collision& c) override {
    Entry e;
    e.other = c.gameObject ? c.gameObject->name : "";
    e.otherCollider = c.collider ? c.collider->gameObject().name : "";
    e.relativeVelocity = c.relativeVelocity;
    e.contacts = c.contactCount();
    if (e.contacts > 0) {
      e.firstPoint = c.GetContact(0).point;
      e.firstNormal = c.GetContact(0).normal;
    }
    e.otherHasBody = c.rigidbody.IsAlive();
    entries.push_back(e);
  }
  void OnTriggerEnter(Collider& other) override {
    Entry e;
    e.trigger = true;
    e.other = other.gameObject().name;
    e.otherCollider = e.other;
    entries.push_back(e);
  }
  // The first entry about `name`, or nullptr.
  [[nodiscard]] const Entry* With(const std::string& name) const {
    for (const Entry& e : entries) {
      if (e.other == name) return &e;
    }
    return nullptr;
  }
  [[nodiscard]] int CountWith(const std::string& name) const {
    int n = 0;
    for (const Entry& e : entries) n += e.other == name ? 1 : 0;
    return n;
  }
  [[nodiscard]] int Count(bool trigger) const {
    int n = 0;
    for (const Entry& e : entries) n += e.trigger == trigger ? 1 : 0;
    return n;
  }
};

inline MeshPtr QuadMesh(float halfX, float halfZ, float y = 0.0f) {
  auto m = std::make_shared<Mesh>();
  m->name = "quad";
  m->vertices = {{-halfX, y, -halfZ}, {-halfX, y, halfZ}, {halfX, y, halfZ}, {halfX, y, -halfZ}};
  m->indices = {0, 1, 2, 0, 2, 3};
  return m;
}

class PhysicsTest : public ::testing::Test {
 protected:
  TestWorld tw{1, 0.02f};  // one physics step per frame
  World& world() { return tw.world(); }
  PhysicsWorld& physics() { return world().GetSystem<PhysicsWorld>(); }

  // A flat static road mesh at y = 0.
  GameObject& Ground(float half = 200.0f, int layer = 0) {
    GameObject& g = world().CreateObject("ground");
    g.SetLayer(layer);
    g.AddComponent<MeshCollider>().SetSharedMesh(QuadMesh(half, half));
    return g;
  }
  GameObject& Box(const std::string& name, const Vector3& pos, const Vector3& size, float mass,
                  bool withBody = true) {
    GameObject& go = world().CreateObject(name);
    go.transform().SetPosition(pos);
    go.AddComponent<BoxCollider>().SetSize(size);
    if (withBody) go.AddComponent<Rigidbody>().SetMass(mass);
    return go;
  }
};

// A 1,200 kg car: a box body and four wheel colliders on child objects.
struct TestCar {
  GameObject* root = nullptr;
  Rigidbody* body = nullptr;
  std::vector<WheelCollider*> wheels;  // front left, front right, rear left, rear right

  static TestCar Make(World& world, const Vector3& pos) {
    TestCar car;
    GameObject& go = world.CreateObject("car");
    go.transform().SetPosition(pos);
    auto& box = go.AddComponent<BoxCollider>();
    box.SetSize({1.8f, 0.6f, 4.0f});
    box.SetCenter({0.0f, 0.7f, 0.0f});
    car.body = &go.AddComponent<Rigidbody>();
    car.body->SetMass(1200.0f);
    car.body->SetCenterOfMass({0.0f, 0.3f, 0.0f});
    const Vector3 mounts[] = {
        {-0.8f, 0.5f, 1.3f}, {0.8f, 0.5f, 1.3f}, {-0.8f, 0.5f, -1.3f}, {0.8f, 0.5f, -1.3f}};
    for (const Vector3& m : mounts) {
      GameObject& w = world.CreateObject("wheel", &go);
      w.transform().SetLocalPosition(m);
      auto& wc = w.AddComponent<WheelCollider>();
      wc.radius = 0.35f;
      wc.suspensionDistance = 0.3f;
      car.wheels.push_back(&wc);
    }
    car.root = &go;
    return car;
  }
  void Motor(float torque) const {
    for (std::size_t i = 2; i < wheels.size(); ++i) wheels[i]->motorTorque = torque;
  }
  void Brake(float torque) const {
    for (WheelCollider* w : wheels) w->brakeTorque = torque;
  }
  void Steer(float degrees) const {
    wheels[0]->steerAngle = degrees;
    wheels[1]->steerAngle = degrees;
  }
  [[nodiscard]] float ForwardSpeed() const { return Dot(body->velocity(), root->transform().forward()); }
};

}  // namespace fw::test
