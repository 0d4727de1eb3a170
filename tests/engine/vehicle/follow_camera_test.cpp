// The follow camera's modes, its on/off switch and the wall-clip guard, round a real car.
#include "engine/vehicle/vehicle_fixture.hpp"
#include "platform/camera.hpp"

namespace fw::test {
namespace {

class FollowCameraTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    GameObject& go = world().CreateObject("Main Camera");
    go.tag = "MainCamera";
    go.AddComponent<Camera>();
    follow = &go.AddComponent<FollowCamera>();
    guard = &go.AddComponent<WallClipGuard>();
  }
  [[nodiscard]] Vector3 CameraAt() const { return follow->transform().position(); }

  FollowCamera* follow = nullptr;
  WallClipGuard* guard = nullptr;
};

TEST_F(FollowCameraTest, TargetJumpsTheCameraBehindTheCarAndEveryModeLooksAtItDifferently) {
  GameObject& car = Car(0, {10.0f, 0.0f, 0.0f}, 90.0f);  // facing +x
  follow->SetTarget(&car);
  const Vector3 chase = CameraAt();
  EXPECT_LT(chase.x, 10.0f - 4.0f);  // behind
  EXPECT_NEAR(chase.z, 0.0f, 0.1f);
  EXPECT_GT(chase.y, 1.0f);
  EXPECT_GT(Dot(follow->transform().forward(), kRight), 0.8f);  // looking along the car

  ASSERT_GE(follow->modeCount(), 3);
  std::vector<Vector3> seen{chase};
  for (int i = 1; i < follow->modeCount(); ++i) {
    follow->NextMode();
    tw.Step();
    EXPECT_EQ(follow->mode(), i);
    for (const Vector3& other : seen) EXPECT_GT(Distance(CameraAt(), other), 1.0f) << follow->modes[i].name;
    seen.push_back(CameraAt());
    if (follow->modes[static_cast<std::size_t>(i)].onBoard) {
      const Transform* mount = car.transform().Find("Bonnet Camera");
      ASSERT_NE(mount, nullptr);
      EXPECT_LT(Distance(CameraAt(), mount->position()), 1e-3f);
    }
  }
  world().input.QueueKeyTap(KeyCode::C);  // the last mode wraps to the first
  tw.Step(2);
  EXPECT_EQ(follow->mode(), 0);
  EXPECT_LT(Distance(CameraAt(), chase), 0.5f);
}

TEST_F(FollowCameraTest, SwitchedOffTheCameraStaysWhereItIsAndALostTargetLeavesItThere) {
  GameObject& car = Car(1);
  follow->SetTarget(&car);
  ControllerOf(car).SetInputs({.throttle = 1.0f});
  tw.StepSeconds(1.0f);
  follow->SetCameraActive(false);
  const Vector3 parked = CameraAt();
  tw.StepSeconds(2.0f);
  EXPECT_TRUE(ApproxEqual(CameraAt(), parked));
  follow->SetCameraActive(true);
  tw.Step();
  EXPECT_GT(CameraAt().z, parked.z + 5.0f);  // caught up with the car
  EXPECT_LT(Distance(CameraAt(), car.transform().position()), 9.0f);

  world().DestroyImmediate(car);
  tw.Step();
  EXPECT_EQ(follow->target(), nullptr);
  const Vector3 left = CameraAt();
  follow->NextMode();
  tw.StepSeconds(0.5f);
  EXPECT_TRUE(ApproxEqual(CameraAt(), left));
}

TEST_F(FollowCameraTest, GuardPullsTheCameraInFrontOfAWallButNotForTheCarOrTraffic) {
  GameObject& car = Car(0);  // facing +z, the chase camera 6.5 m behind
  follow->SetTarget(&car);
  GameObject& wall = Wall({0.0f, 2.0f, -4.0f}, {20.0f, 6.0f, 0.5f});
  tw.Step();
  EXPECT_LT(CameraAt().z, -6.0f);  // guard still off: the camera sits inside the wall's shadow
  EXPECT_FALSE(guard->pulledIn());

  guard->SetGuardActive(true);
  tw.Step();
  EXPECT_TRUE(guard->pulledIn());
  EXPECT_GT(CameraAt().z, -3.75f);  // in front of the wall's face
  EXPECT_LT(CameraAt().z, car.transform().position().z);

  // Passing traffic between the car and the camera does not pull it in.
  wall.SetLayer(world().layers.NameToLayer("Traffic"));
  WallClipGuard& fresh = follow->gameObject().AddComponent<WallClipGuard>();  // reads the layers at creation
  world().DestroyImmediate(*guard);
  guard = &fresh;
  guard->SetGuardActive(true);
  tw.Step();
  EXPECT_FALSE(guard->pulledIn());
  EXPECT_LT(CameraAt().z, -6.0f);

  // Guard on, car gone: nothing to cast from, the camera stays put.
  wall.SetLayer(0);
  world().DestroyImmediate(car);
  const Vector3 before = CameraAt();
  tw.Step(3);
  EXPECT_FALSE(guard->pulledIn());
  EXPECT_TRUE(ApproxEqual(CameraAt(), before));
}

}  // namespace
}  // namespace fw::test
