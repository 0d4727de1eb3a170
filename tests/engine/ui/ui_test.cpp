// User interface: fill clamping, button clicks (scripted and by pointer), layout and hit testing.
#include "platform/ui.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/game_object.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// Stands in for a screen controller whose operations buttons are bound to.
class Controller : public Behaviour {
 public:
  int plays = 0;
  void Play() { ++plays; }
};

// Fixture shared by the UI tests: one root canvas plus one controller that counts clicks. Tests
// add buttons through MakeButton, feed pointer input, step the world, then read the counters.
class UITest : public test::WorldTest {
 protected:
  // The canvas has to exist before MakeButton runs, because it is the default parent. The
  // controller sits on an object of its own, so a test can destroy it without touching the canvas
  // or its buttons.
  UITest() {
    canvasObject = &world().CreateObject("Canvas");
    canvas = &canvasObject->AddComponent<Canvas>();
    controller = &world().CreateObject("controller").AddComponent<Controller>();
  }
  UISystem& ui() { return world().GetSystem<UISystem>(); }
  // A 200 x 100 button whose centre is at `centre` (pixels from the bottom-left), under `parent`.
  Button& MakeButton(const char* name, Vector2 centre, GameObject* parent = nullptr) {
    GameObject& go = world().CreateObject(name, parent != nullptr ? parent : canvasObject);
    // Anchored to the parent's bottom-left corner with a centred pivot, so a centre of (300, 300)
    // covers x 200 to 400 and y 250 to 350.
    go.AddComponent<RectTransform>().Place({0.0f, 0.0f}, centre, {200.0f, 100.0f});
    go.AddComponent<Image>();
    Button& b = go.AddComponent<Button>();
    // Each button made here adds to the same plays counter. A test that must tell two buttons
    // apart adds a listener of its own.
    b.onClick.AddListener(*controller, &Controller::Play);
    return b;
  }
  // Queues press and release before a single step, so one frame has to handle the whole tap.
  void Tap(Vector2 at) {
    world().input.QueuePointerDown(at);
    world().input.QueuePointerUp(at);
    tw.Step();
  }
  GameObject* canvasObject = nullptr;
  Canvas* canvas = nullptr;
  Controller* controller = nullptr;
};

TEST_F(UITest, ImageFillClampsToZeroToOne) {
  Image& gauge = world().CreateObject("fuel", canvasObject).AddComponent<Image>();
  EXPECT_FLOAT_EQ(gauge.fillAmount(), 1.0f);
  // The NaN case matters because ordinary comparisons with NaN are false, so a plain min/max clamp
  // could let it through. Here it must end as 0.
  const std::vector<std::pair<float, float>> cases = {
      {0.5f, 0.5f}, {-0.008f, 0.0f}, {1.008f, 1.0f}, {0.0f, 0.0f}, {std::nanf(""), 0.0f}};
  for (const auto& [given, expected] : cases) {
    gauge.SetFillAmount(given);
    EXPECT_FLOAT_EQ(gauge.fillAmount(), expected) << given;
  }
  // A tank drained in steps of 0.0084 ends at exactly 0, not just below.
  gauge.SetFillAmount(1.0f);
  // 119 steps remove 0.9996 and leave about 0.0004; step 120 would reach about -0.008, so the
  // clamp has to act. That is why the check below is for exact equality.
  for (int tick = 0; tick < 120; ++tick) gauge.SetFillAmount(gauge.fillAmount() - 0.0084f);
  EXPECT_EQ(gauge.fillAmount(), 0.0f);
}

TEST_F(UITest, ScriptedClickRunsOnlyOnAnActiveEnabledInteractableButton) {
  GameObject& panel = world().CreateObject("MainMenuPanel", canvasObject);
  Button& play = MakeButton("Play", {640.0f, 360.0f}, &panel);
  EXPECT_TRUE(play.Click());
  EXPECT_EQ(controller->plays, 1);

  // Each obstacle is undone before the next is tried, so every refused click has a single cause:
  // hidden parent, hidden button, disabled component, then interactable off.
  panel.SetActive(false);  // the button sits on a hidden panel
  EXPECT_FALSE(play.Click());
  panel.SetActive(true);
  play.gameObject().SetActive(false);
  EXPECT_FALSE(play.Click());
  play.gameObject().SetActive(true);
  play.SetEnabled(false);
  EXPECT_FALSE(play.Click());
  play.SetEnabled(true);
  play.interactable = false;
  EXPECT_FALSE(play.Click());
  EXPECT_EQ(controller->plays, 1);
}

TEST_F(UITest, ListenersBoundToADestroyedComponentAreSkipped) {
  Button& play = MakeButton("Play", {640.0f, 360.0f});
  int plain = 0;
  play.onClick.AddListener([&] { ++plain; });
  // Destroyed at once rather than at a later step, so the click below already meets a dead target.
  // The controller pointer must not be used after this.
  world().DestroyImmediate(controller->gameObject());
  // The click still counts as done, although one of its two listeners is skipped.
  EXPECT_TRUE(play.Click());
  EXPECT_EQ(plain, 1);
  // Skipping does not remove the dead listener: it stays in the list and in the count.
  EXPECT_EQ(play.onClick.listenerCount(), 2);
}

TEST_F(UITest, TapClicksTheTopmostButtonUnderThePointer) {
  // back spans x 200 to 400 and front 250 to 450, so x = 350 lies on both and x = 210 on back
  // alone.
  Button& back = MakeButton("back", {300.0f, 300.0f});
  MakeButton("front", {350.0f, 300.0f});  // later sibling: drawn over `back`
  int backClicks = 0;
  back.onClick.AddListener([&] { ++backClicks; });
  Tap({350.0f, 300.0f});
  EXPECT_EQ(controller->plays, 1);  // front only
  EXPECT_EQ(backClicks, 0);
  Tap({210.0f, 300.0f});  // only `back` is there
  EXPECT_EQ(backClicks, 1);
  Tap({900.0f, 600.0f});  // nothing there
  // One from front and one from back, whose Play listener also ran; the tap on empty screen added
  // nothing.
  EXPECT_EQ(controller->plays, 2);

  // A panel drawn over both blocks them; a hidden one does not.
  GameObject& cover = world().CreateObject("blackScreen", canvasObject);
  // Created last, so it is drawn on top. It has an Image but no Button, so it absorbs the tap
  // without passing it down.
  cover.AddComponent<Image>().color = kBlack;
  Tap({350.0f, 300.0f});
  EXPECT_EQ(controller->plays, 2);
  cover.SetActive(false);
  Tap({350.0f, 300.0f});
  EXPECT_EQ(controller->plays, 3);
}

TEST_F(UITest, PressAndReleaseMustMeetOnTheSameButtonAndWorkAtTimeScaleZero) {
  MakeButton("a", {200.0f, 200.0f});
  Button& b = MakeButton("b", {800.0f, 200.0f});
  int bClicks = 0;
  b.onClick.AddListener([&] { ++bClicks; });
  world().input.QueuePointerDown({200.0f, 200.0f});
  tw.Step();
  world().input.QueuePointerUp({800.0f, 200.0f});
  tw.Step();
  EXPECT_EQ(controller->plays, 0);  // pressed on one, released on the other: no click
  EXPECT_EQ(bClicks, 0);

  world().time.timeScale = 0.0f;  // the pause menu still answers
  world().input.QueuePointerDown({800.0f, 200.0f});
  tw.Step(3);
  EXPECT_EQ(ui().pressedButton(), &b);  // held down
  // Release need not be at the press point: (810, 190) is still within b, which spans x 700 to 900
  // and y 150 to 250.
  world().input.QueuePointerUp({810.0f, 190.0f});
  tw.Step();
  EXPECT_EQ(bClicks, 1);
  EXPECT_EQ(controller->plays, 1);
  EXPECT_EQ(ui().pressedButton(), nullptr);
}

// Held and clicked are separate ideas: held follows whichever button is under the pressed pointer,
// while a click also needs the press to have begun on that button.
TEST_F(UITest, AHeldPointerHoldsTheButtonUnderItAndSlidesFromOneToTheNext) {
  Button& a = MakeButton("a", {200.0f, 200.0f});
  Button& b = MakeButton("b", {800.0f, 200.0f});
  InputState& in = world().input;
  in.QueuePointerDown({150.0f, 500.0f});  // on empty screen
  tw.Step();
  EXPECT_FALSE(a.isHeld());
  in.QueuePointerMove({200.0f, 200.0f});  // slid onto a
  tw.Step();
  EXPECT_TRUE(a.isHeld());
  EXPECT_EQ(ui().heldButton(), &a);
  world().time.timeScale = 0.0f;
  in.QueuePointerMove({800.0f, 200.0f});  // on to b, game standing still
  tw.Step();
  EXPECT_FALSE(a.isHeld());
  EXPECT_TRUE(b.isHeld());
  // isHeld answers for the current interactable value, so the change shows without a step.
  b.interactable = false;
  EXPECT_FALSE(b.isHeld());
  b.interactable = true;
  b.gameObject().SetActive(false);  // its panel hidden under the finger
  tw.Step();
  EXPECT_EQ(ui().heldButton(), nullptr);
  // Shown again before the release, so the pointer comes up over a visible button and the missing
  // click can only be due to where the press began.
  b.gameObject().SetActive(true);
  in.QueuePointerUp({800.0f, 200.0f});
  tw.Step();
  EXPECT_FALSE(b.isHeld());
  EXPECT_EQ(controller->plays, 0);  // a hold that did not start on the button is no click
}

TEST_F(UITest, HigherSortingOrderCanvasTakesTheHitAndADisabledCanvasTakesNone) {
  GameObject& overlayObject = world().CreateObject("Overlay");
  Canvas& overlay = overlayObject.AddComponent<Canvas>();
  overlay.sortingOrder = 10;
  Button& top = MakeButton("consent", {300.0f, 300.0f}, &overlayObject);
  // Same spot as top and created later, so only the sorting order can put top first.
  Button& below = MakeButton("menu", {300.0f, 300.0f});
  int topClicks = 0;
  top.onClick.RemoveAllListeners();
  top.onClick.AddListener([&] { ++topClicks; });
  EXPECT_EQ(ui().ButtonAt({300.0f, 300.0f}), &top);
  overlay.SetEnabled(false);
  EXPECT_EQ(ui().ButtonAt({300.0f, 300.0f}), &below);
  // The image itself is still enabled; its disabled canvas is enough to keep it from being drawn.
  EXPECT_FALSE(top.gameObject().GetComponent<Image>()->IsDrawn());
  // A graphic with raycastTarget off lets hits through.
  overlay.SetEnabled(true);
  top.gameObject().GetComponent<Image>()->raycastTarget = false;
  EXPECT_EQ(ui().ButtonAt({300.0f, 300.0f}), &below);
  EXPECT_EQ(topClicks, 0);
}

TEST_F(UITest, RectanglesAnchorToTheScreen) {
  struct Case {
    Vector2 anchorMin, anchorMax, position, size, pivot;
    Rect expected;  // on a 1280 x 720 screen
  };
  // Where the anchors differ, size is added to the span between them: in the third case 1280 - 40
  // gives a width of 1240, centred on 640, so x starts at 20. In the second, the pivot lands at
  // (1270, 710) and the box extends left and down from it to (1170, 660).
  const std::vector<Case> cases = {
      {{0.5f, 0.5f},
       {0.5f, 0.5f},
       {0.0f, 0.0f},
       {100.0f, 50.0f},
       {0.5f, 0.5f},
       {590.0f, 335.0f, 100.0f, 50.0f}},
      {{1.0f, 1.0f},
       {1.0f, 1.0f},
       {-10.0f, -10.0f},
       {100.0f, 50.0f},
       {1.0f, 1.0f},
       {1170.0f, 660.0f, 100.0f, 50.0f}},
      {{0.0f, 0.0f},
       {1.0f, 0.0f},
       {0.0f, 20.0f},
       {-40.0f, 60.0f},
       {0.5f, 0.0f},
       {20.0f, 20.0f, 1240.0f, 60.0f}},
      {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.0f, 1280.0f, 720.0f}},
  };
  for (const Case& c : cases) {
    auto& rt = world().CreateObject("w", canvasObject).AddComponent<RectTransform>();
    rt.anchorMin = c.anchorMin;
    rt.anchorMax = c.anchorMax;
    rt.anchoredPosition = c.position;
    rt.sizeDelta = c.size;
    rt.pivot = c.pivot;
    EXPECT_EQ(rt.screenRect(), c.expected);
  }
}

TEST_F(UITest, NestedRectanglesAndScalingWithTheScreen) {
  GameObject& panel = world().CreateObject("GamePlay", canvasObject);
  panel.AddComponent<RectTransform>().Stretch(100.0f, 50.0f, 100.0f, 50.0f);
  GameObject& gaugeObject = world().CreateObject("fill_Image", &panel);
  // The panel's top-right corner is at (1180, 670); with the pivot in that same corner, the gauge
  // starts at 1180 - 200 = 980 and 670 - 40 = 630.
  gaugeObject.AddComponent<RectTransform>().Place({1.0f, 1.0f}, {0.0f, 0.0f}, {200.0f, 40.0f}, {1.0f, 1.0f});
  Image& gauge = gaugeObject.AddComponent<Image>();
  EXPECT_EQ(gauge.screenRect(), (Rect{980.0f, 630.0f, 200.0f, 40.0f}));

  // Laid out for 1920 x 1080, shown on 1280 x 720: everything shrinks by two thirds.
  canvas->scaleMode = CanvasScaleMode::ScaleWithScreenSize;
  // Width and height both give 2/3 here, so the match setting cannot affect this result.
  canvas->referenceResolution = {1920.0f, 1080.0f};
  const Rect r = gauge.screenRect();
  EXPECT_NEAR(canvas->scaleFactor(), 2.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(r.x + r.width, 1280.0f - 100.0f * 2.0f / 3.0f, 1e-3f);
  EXPECT_NEAR(r.width, 200.0f * 2.0f / 3.0f, 1e-3f);
  // A wider screen with a half match blends the two scales geometrically.
  ui().screenSize = {2560.0f, 1080.0f};
  canvas->matchWidthOrHeight = 0.5f;
  // Width scale is 1.3333 and height scale 1, so the geometric blend is about 1.1547; an
  // arithmetic mean would give 1.1667 and fail.
  EXPECT_NEAR(canvas->scaleFactor(), std::sqrt(2560.0f / 1920.0f), 1e-5f);
  EXPECT_EQ(canvas->screenRect(), (Rect{0.0f, 0.0f, 2560.0f, 1080.0f}));
}

TEST_F(UITest, PreservedAspectFitsThePictureInsideItsRectangle) {
  GameObject& go = world().CreateObject("CarImg", canvasObject);
  go.AddComponent<RectTransform>().Place({0.0f, 0.0f}, {200.0f, 100.0f}, {200.0f, 200.0f});
  Image& img = go.AddComponent<Image>();
  img.sprite = Sprite::FromTexture(Texture::Filled("car", 400, 100, kRed));
  EXPECT_EQ(img.DrawnRect(), (Rect{100.0f, 0.0f, 200.0f, 200.0f}));
  img.preserveAspect = true;
  // The 4:1 picture keeps the full width of 200, which makes it 50 high, centred at y = 100 and so
  // starting at 75.
  EXPECT_EQ(img.DrawnRect(), (Rect{100.0f, 75.0f, 200.0f, 50.0f}));
  img.sprite = nullptr;
  img.texture = Texture::Filled("banner", 100, 200, kWhite);  // a downloaded banner
  // A 1:2 picture is limited by height instead: 200 high, 100 wide, centred at x = 200.
  EXPECT_EQ(img.DrawnRect(), (Rect{150.0f, 0.0f, 100.0f, 200.0f}));
}

TEST_F(UITest, DrawListFollowsHierarchyOrderAndSkipsHiddenPanels) {
  GameObject& menu = world().CreateObject("MainMenuPanel", canvasObject);
  Image& bg = menu.AddComponent<Image>();
  Text& title = world().CreateObject("title", &menu).AddComponent<Text>();
  title.text = "00.00";
  GameObject& pause = world().CreateObject("Pause_Panel", canvasObject);
  Image& dim = pause.AddComponent<Image>();
  // Parent first, then its children, then the next sibling, so later entries paint over earlier
  // ones.
  EXPECT_EQ(ui().DrawList(), (std::vector<Graphic*>{&bg, &title, &dim}));
  pause.SetActive(false);
  // Hides by the other route, switching off the component while its object stays active.
  title.SetEnabled(false);
  EXPECT_EQ(ui().DrawList(), (std::vector<Graphic*>{&bg}));
  EXPECT_EQ(ui().Raycast({5.0f, 5.0f}), &bg);
}

}  // namespace
}  // namespace fw
