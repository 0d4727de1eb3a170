// Scenes for the AI vehicle tests: vehicles, collisions and navigation strips.
#include "traffic/ai_car_fixture.hpp"

#include <memory>

#include "world/traffic_scene.hpp"

namespace fw::test {

// Sets the velocity anew in each step while time remains, so a collision cannot slow the body for
// good. Afterwards it is left to coast, unless leaveAfter takes it out of the scene.
void Ram::FixedUpdate() {
  if (seconds <= 0.0f) {
    // Gone once it has done its work, so that it is nobody's obstacle afterwards.
    if (leaveAfter) gameObject().SetActive(false);
    return;
  }
  seconds -= Time().deltaTime;
  if (Rigidbody* body = gameObject().GetComponent<Rigidbody>()) body->SetVelocity(velocity);
}

Ram& AICarTest::AddRammer(const Vector3& position, const Vector3& velocity) {
  GameObject& rammer = world().CreateObject("Rammer");
  rammer.SetLayer(kPlayerLayer);
  rammer.transform().SetPosition(position);
  rammer.AddComponent<BoxCollider>().SetSize({2.0f, 1.4f, 4.5f});
  auto& body = rammer.AddComponent<Rigidbody>();
  body.SetMass(3000.0f);
  body.SetVelocity(velocity);
  auto& ram = rammer.AddComponent<Ram>();
  // Set here as well as on the body: the body moves at once, and the Ram keeps restoring the same
  // value.
  ram.velocity = velocity;
  return ram;
}

AICarHandler& AICarTest::FreshVehicle(const Vector3& position, float yaw) {
  GameObject* clone =
      world().Instantiate(*manager().CarTemplates[0].VehicleObj, position, Euler(0.0f, yaw, 0.0f));
  auto* refs = clone->GetComponent<VehicleRefData>();
  // The controller keeps a pointer to this record, so the container must not move its elements as
  // it grows; a deque's emplace_back leaves them in place.
  VehicleTrafficData& record =
      records_.emplace_back(clone, refs->Wheels, refs->HornAudio, refs->Rigidbody, refs->CarHandlerScript);
  record.LastTargetPosition = position;
  // Scales the clone's own mass: an AveragePlayerMass of 3000 would halve it.
  refs->Rigidbody->SetMass(refs->Rigidbody->mass() * manager().AveragePlayerMass /
                           6000.0f);  // as spawning does
  AICarHandler& h = *refs->CarHandlerScript;
  h.Setup(refs->Rigidbody, &record, refs->HazardLightsOff, refs->HazardLightsOn);
  return h;
}

void AICarTest::CallEveryFrame(std::function<void()> fn) {
  // Each call adds another object, so functions from earlier calls keep running too.
  world().CreateObject("Every Frame").AddComponent<EveryFrame>().call = std::move(fn);
}

VehicleTrafficData& AICarTest::RecordOf(const AICarHandler& h) { return *h.SelfVehicleData; }

GameObject& AICarTest::Other(bool player) {
  GameObject& go = world().CreateObject(player ? "Rammer" : "Wall");
  go.SetLayer(player ? kPlayerLayer : 0);
  return go;
}

Collision AICarTest::Hit(GameObject& other, float speed, const Vector3& point) {
  Collision c;
  c.gameObject = &other;
  // Runs straight against the contact normal, so the whole speed counts as closing speed: 12 gives
  // (0, 0, -12) against (0, 0, 1).
  c.relativeVelocity = {0.0f, 0.0f, -speed};
  ContactPoint cp;
  cp.point = point;
  cp.normal = {0.0f, 0.0f, 1.0f};
  c.contacts.push_back(cp);
  return c;
}

MeshPtr FlatQuad(float cx, float cz, float halfX, float halfZ, float y) {
  auto m = std::make_shared<Mesh>();
  m->name = "Nav quad";
  m->vertices = {{cx - halfX, y, cz - halfZ},
                 {cx - halfX, y, cz + halfZ},
                 {cx + halfX, y, cz + halfZ},
                 {cx + halfX, y, cz - halfZ}};
  // In this order the edge cross product of both triangles points to +y, provided the half sizes
  // are positive.
  m->indices = {0, 1, 2, 0, 2, 3};
  return m;
}

bool AICarTest::BuildNav(const std::vector<MeshPtr>& meshes) {
  std::vector<NavMeshBuildSource> sources;
  // The identity matrix means that vertices are already in world coordinates.
  for (const MeshPtr& m : meshes) sources.push_back({m, Matrix4x4(1.0f), 0});
  return Nav().Build(sources);
}

bool AICarTest::BuildNavStrip(float centerX, float halfWidth, float z0, float z1) {
  // From -20 to 80 gives a centre of 30 and a half length of 50. z0 must be below z1, or the quad
  // turns face down.
  return BuildNav({FlatQuad(centerX, (z0 + z1) * 0.5f, halfWidth, (z1 - z0) * 0.5f)});
}

}  // namespace fw::test
