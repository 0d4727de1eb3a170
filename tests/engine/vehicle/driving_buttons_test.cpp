// On-screen driving buttons: held through the pointer they drive the bound car; their layout is
// the stored "ControlsType".
#include "engine/vehicle/vehicle_fixture.hpp"
#include "platform/store.hpp"
#include "platform/ui.hpp"

namespace fw::test {
namespace {

// Drives the on-screen buttons the way a thumb does: pointer events are queued at a button's
// screen centre, a world step delivers them, and the bound car's inputs() must show the result.
// SetUp builds the HUD through MakeHud, which stands apart because a restart needs a new HUD;
// calling it again also points buttons at the new component. Stored values outlive the restart,
// and the layout test relies on that.
class DrivingButtonsTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    MakeHud();
  }
  void MakeHud() {
    GameObject& canvasObj = world().CreateObject("Canvas");
    canvasObj.AddComponent<Canvas>();
    GameObject& hud = world().CreateObject("GamePlay", &canvasObj);
    buttons = &world().CreateObject("canvas_handler").AddComponent<DrivingButtons>();
    buttons->CreateButtons(hud);
  }
  // Reads the rectangle afresh on each call, so a press or a left/right check follows the buttons
  // when the layout is mirrored.
  static Vector2 Centre(const Ref<Button>& b) {
    const Rect r = b->gameObject().GetComponent<RectTransform>()->screenRect();
    return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
  }
  DrivingButtons* buttons = nullptr;
};

TEST_F(DrivingButtonsTest, HeldButtonsDriveTheBoundCarAndReleasingLetsGo) {
  GameObject& car = Car(0);
  VehicleController& c = ControllerOf(car);
  buttons->Bind(car);
  EXPECT_EQ(buttons->boundVehicle(), &car);
  InputState& in = world().input;

  // One down event is enough for the full two seconds, because the pointer counts as held until an
  // up event comes.
  in.QueuePointerDown(Centre(buttons->accelerate));
  tw.StepSeconds(2.0f);
  EXPECT_FLOAT_EQ(c.inputs().throttle, 1.0f);
  EXPECT_GT(c.CurrentSpeed(), 15.0f);

  in.QueuePointerMove(Centre(buttons->brake));  // the thumb slides onto the brake
  tw.Step();
  EXPECT_FLOAT_EQ(c.inputs().throttle, 0.0f);
  EXPECT_FLOAT_EQ(c.inputs().brake, 1.0f);
  in.QueuePointerUp(Centre(buttons->brake));
  tw.Step();
  EXPECT_FLOAT_EQ(c.inputs().brake, 0.0f);

  struct Case {
    const char* name;
    Ref<Button> button;
    float steer;
    bool handbrake;
  };
  const Case cases[] = {{"left", buttons->left, -1.0f, false},
                        {"right", buttons->right, 1.0f, false},
                        {"handbrake", buttons->handbrake, 0.0f, true}};
  // Each button is released before the next is pressed, so a steer value left over from one case
  // would fail its own last check.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    in.QueuePointerDown(Centre(k.button));
    tw.Step();
    EXPECT_FLOAT_EQ(c.inputs().steer, k.steer);
    EXPECT_EQ(c.inputs().handbrake, k.handbrake);
    in.QueuePointerUp(Centre(k.button));
    tw.Step();
    EXPECT_FLOAT_EQ(c.inputs().steer, 0.0f);
  }

  // With no finger on the buttons they leave the car to whoever else drives it.
  c.SetInputs({.throttle = 0.5f});
  // Five steps give idle buttons the chance to overwrite the 0.5; writing zeros every frame would
  // fail here.
  tw.Step(5);
  EXPECT_FLOAT_EQ(c.inputs().throttle, 0.5f);

  // A destroyed car is dropped; the next one is driven.
  world().DestroyImmediate(car);
  // Pressed while no car is bound and never released, so the next car must pick up the held button
  // after Bind without a new press.
  in.QueuePointerDown(Centre(buttons->accelerate));
  tw.Step(2);
  EXPECT_EQ(buttons->boundVehicle(), nullptr);
  GameObject& next = Car(1, {10.0f, 0.0f, 0.0f});
  buttons->Bind(next);
  tw.Step();
  EXPECT_FLOAT_EQ(ControllerOf(next).inputs().throttle, 1.0f);
}

TEST_F(DrivingButtonsTest, ControlsTypeMirrorsTheLayoutAndSurvivesARestart) {
  tw.Step();
  const float half = world().GetSystem<UISystem>().screenSize.x * 0.5f;
  EXPECT_EQ(buttons->controlsType(), 0);
  EXPECT_LT(Centre(buttons->left).x, half);
  EXPECT_GT(Centre(buttons->accelerate).x, half);

  buttons->NextControlsType();
  EXPECT_EQ(buttons->controlsType(), 1);
  EXPECT_GT(Centre(buttons->left).x, half);
  EXPECT_LT(Centre(buttons->accelerate).x, half);
  // The -1 default tells a key that was never written from a stored layout.
  EXPECT_EQ(world().GetSystem<KeyValueStore>().GetInt("ControlsType", -1), 1);

  tw.Restart();
  MakeHud();
  tw.Step();
  EXPECT_EQ(buttons->controlsType(), 1);
  EXPECT_LT(Centre(buttons->accelerate).x, half);

  world().GetSystem<KeyValueStore>().SetInt("ControlsType", 7);  // not a layout we have
  tw.Restart();
  MakeHud();
  tw.Step();
  EXPECT_EQ(buttons->controlsType(), 0);
}

}  // namespace
}  // namespace fw::test
