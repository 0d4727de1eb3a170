// DrivingButtons: held on-screen pedals and steering feeding the bound car, and their two layouts.
#include <array>

#include "platform/button.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/rect_transform.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

constexpr const char* kControlsTypeKey = "ControlsType";
const Color kButtonColour{0.1f, 0.1f, 0.12f, 0.55f};

// Where a button sits with the steering on the left (layout 0), at the reference resolution:
// anchored to a bottom corner, its centre this far in from it.
struct Slot {
  const char* name;
  const char* label;
  Vector2 anchor;
  Vector2 position;
  Vector2 size;
};
constexpr std::array<Slot, 5> kSlots{{
    {"SteerLeft", "<", {0.0f, 0.0f}, {95.0f, 95.0f}, {140.0f, 140.0f}},
    {"SteerRight", ">", {0.0f, 0.0f}, {255.0f, 95.0f}, {140.0f, 140.0f}},
    {"Accelerate", "GO", {1.0f, 0.0f}, {-95.0f, 115.0f}, {140.0f, 180.0f}},
    {"Brake", "BRAKE", {1.0f, 0.0f}, {-255.0f, 95.0f}, {140.0f, 140.0f}},
    {"Handbrake", "HAND", {1.0f, 0.0f}, {-255.0f, 245.0f}, {140.0f, 100.0f}},
}};

bool Held(const Ref<Button>& b) {
  const Button* button = b.Get();
  return button != nullptr && button->isHeld();
}

}  // namespace

void DrivingButtons::Bind(GameObject& vehicle) {
  bound_ = vehicle.GetComponent<VehicleController>();
  wasHeld_ = false;
}

GameObject* DrivingButtons::boundVehicle() const {
  const VehicleController* c = bound_.Get();
  return c != nullptr ? &c->gameObject() : nullptr;
}

void DrivingButtons::Start() {
  controlsType_ = world().GetSystem<KeyValueStore>().GetInt(kControlsTypeKey, 0) == 1 ? 1 : 0;
  ApplyLayout();
}

void DrivingButtons::SetControlsType(int type) {
  controlsType_ = type == 1 ? 1 : 0;
  world().GetSystem<KeyValueStore>().SetInt(kControlsTypeKey, controlsType_);
  ApplyLayout();
}

void DrivingButtons::CreateButtons(GameObject& panel) {
  std::array<Ref<Button>*, 5> fields{&left, &right, &accelerate, &brake, &handbrake};
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    const Slot& slot = kSlots[i];
    GameObject& go = world().CreateObject(slot.name, &panel);
    go.SetLayer(panel.layer());
    go.AddComponent<RectTransform>();
    go.AddComponent<Image>().color = kButtonColour;
    *fields[i] = &go.AddComponent<Button>();
    GameObject& labelObj = world().CreateObject("Label", &go);
    labelObj.AddComponent<RectTransform>().Stretch();
    auto& label = labelObj.AddComponent<Text>();
    label.text = slot.label;
    label.fontSize = 28;
    label.alignment = TextAnchor::MiddleCenter;
    label.raycastTarget = false;  // the press belongs to the button under it
  }
  if (isActiveAndEnabled()) {
    controlsType_ = world().GetSystem<KeyValueStore>().GetInt(kControlsTypeKey, 0) == 1 ? 1 : 0;
  }
  ApplyLayout();
}

void DrivingButtons::ApplyLayout() {
  const std::array<const Ref<Button>*, 5> fields{&left, &right, &accelerate, &brake, &handbrake};
  for (std::size_t i = 0; i < kSlots.size(); ++i) {
    Button* b = fields[i]->Get();
    RectTransform* rect = b != nullptr ? b->gameObject().GetComponent<RectTransform>() : nullptr;
    if (rect == nullptr) continue;
    Slot s = kSlots[i];
    if (controlsType_ == 1) {  // mirrored: pedals under the left thumb
      s.anchor.x = 1.0f - s.anchor.x;
      s.position.x = -s.position.x;
    }
    rect->Place(s.anchor, s.position, s.size);
  }
}

void DrivingButtons::Update() {
  VehicleController* car = bound_.Get();
  if (car == nullptr) return;
  VehicleInputs in;
  in.throttle = Held(accelerate) ? 1.0f : 0.0f;
  in.brake = Held(brake) ? 1.0f : 0.0f;
  in.steer = (Held(right) ? 1.0f : 0.0f) - (Held(left) ? 1.0f : 0.0f);
  in.handbrake = Held(handbrake);
  const bool held = in.throttle > 0.0f || in.brake > 0.0f || in.steer != 0.0f || in.handbrake;
  // Only a press (and its release) writes: with no finger on the buttons the keyboard, gamepad or
  // autopilot keep the car.
  if (held || wasHeld_) car->SetInputs(in);
  wasHeld_ = held;
}

}  // namespace fw
