// The game scene's user interface: one canvas laid out at 1280 x 720 and scaled to the screen, with
// every panel of the screen controller, their widgets, and each button bound to its operation.
#include <string>

#include "game/canvas_handler.hpp"
#include "platform/game_object.hpp"
#include "platform/ui.hpp"
#include "platform/vehicle.hpp"
#include "platform/world.hpp"
#include "world/car_pictures.hpp"
#include "world/game_scene.hpp"
#include "world/sounds.hpp"
#include "world/world_edge.hpp"

namespace fw {

namespace {

// Assembles the game's screens on one canvas and wires them both ways: buttons call operations of
// canvas_handler, and the handler's fields receive the panels, texts and gauges built here.
// BuildGameMenus creates the canvas inactive, gives the handler what it needs from the scene, then
// calls the Build functions in drawing order. They share one UiBuilder, which creates the objects
// and returns references for the handler to keep. The canvas is still inactive at the end, so the
// caller has to activate it once the rest of the scene is in place.
constexpr Color kPanelShade{0.05f, 0.06f, 0.09f, 0.82f};
constexpr Color kButtonBlue{0.16f, 0.42f, 0.82f, 1.0f};
constexpr Color kButtonGreen{0.18f, 0.62f, 0.30f, 1.0f};
constexpr Color kButtonRed{0.78f, 0.22f, 0.20f, 1.0f};
constexpr Color kButtonGrey{0.30f, 0.32f, 0.36f, 0.9f};
constexpr Color kGaugeBack{0.12f, 0.12f, 0.14f, 0.85f};
constexpr Color kFuelColour{0.98f, 0.72f, 0.12f, 1.0f};
constexpr Color kBarColour{0.30f, 0.75f, 1.0f, 1.0f};

// Anchors of the parent's rectangle.
constexpr Vector2 kCentre{0.5f, 0.5f};
// Fractions of the parent's width and height, with y pointing up. Offsets from the top anchors
// therefore use negative y: {170, -60} from kTopLeft is 170 to the right of the corner and 60
// below it.
constexpr Vector2 kTopLeft{0.0f, 1.0f};
constexpr Vector2 kTop{0.5f, 1.0f};
constexpr Vector2 kTopRight{1.0f, 1.0f};
constexpr Vector2 kBottomLeft{0.0f, 0.0f};

// Makes widgets as children of a given parent and returns what the caller is likely to store or
// bind. The functions build on each other: Group places a rectangle, Box adds an image to it, and
// Gauge and MakeButton start from a Box. The objects belong to the world, so the builder can be
// dropped as soon as the menus are made, but it must not outlive the world it refers to.
class UiBuilder {
 public:
  explicit UiBuilder(World& world) : world_(world) {}

  // A panel filling its parent, shaded (or clear), inactive unless `shown`.
  GameObject& Panel(GameObject& parent, const char* name, Color shade, bool shown = false) {
    GameObject& go = world_.CreateObject(name, &parent);
    go.AddComponent<RectTransform>().Stretch();
    // Without alpha no Image is added, so a clear panel such as the HUD has nothing of its own
    // that could take taps meant for what lies behind it.
    if (shade.a > 0.0f) go.AddComponent<Image>().color = shade;
    go.SetActive(shown);
    return go;
  }

  // An empty layout rectangle (a group of widgets).
  GameObject& Group(GameObject& parent, const char* name, Vector2 anchor, Vector2 at, Vector2 size) {
    GameObject& go = world_.CreateObject(name, &parent);
    go.AddComponent<RectTransform>().Place(anchor, at, size);
    return go;
  }

  // The image's raycastTarget is left as it is; callers clear it where a box is mere decoration.
  Image& Box(GameObject& parent, const char* name, Vector2 anchor, Vector2 at, Vector2 size, Color colour) {
    GameObject& go = Group(parent, name, anchor, at, size);
    auto& image = go.AddComponent<Image>();
    image.color = colour;
    return image;
  }

  // A gauge: a dark back with a filled bar over it, the bar returned.
  Image& Gauge(GameObject& parent, const char* name, Vector2 anchor, Vector2 at, Vector2 size, Color colour,
               float fill = 1.0f) {
    Image& back = Box(parent, name, anchor, at, size, kGaugeBack);
    back.raycastTarget = false;
    // Six less than the back in each direction, centred, which leaves a border of 3 all round: a
    // gauge of 380 x 34 gets a bar of 374 x 28. Both sides of `size` must therefore exceed 6.
    Image& bar = Box(back.gameObject(), "Fill", kCentre, {0.0f, 0.0f}, size - Vector2(6.0f, 6.0f), colour);
    // The fill amount cuts the image only in the Filled type, so this has to be set for the
    // handler's later changes to show.
    bar.type = ImageType::Filled;
    bar.fillMethod = FillMethod::Horizontal;
    bar.SetFillAmount(fill);
    bar.raycastTarget = false;
    return bar;
  }

  Text& Label(GameObject& parent, const char* name, std::string text, Vector2 anchor, Vector2 at,
              Vector2 size, int fontSize, TextAnchor alignment = TextAnchor::MiddleCenter) {
    GameObject& go = Group(parent, name, anchor, at, size);
    auto& label = go.AddComponent<Text>();
    label.text = std::move(text);
    label.fontSize = fontSize;
    label.alignment = alignment;
    // Labels often lie over something that can be tapped, and must let the tap through to it.
    label.raycastTarget = false;
    return label;
  }

  Button& MakeButton(GameObject& parent, const char* name, std::string caption, Vector2 anchor, Vector2 at,
                     Vector2 size, Color colour = kButtonBlue, int fontSize = 28) {
    // The face carries the name, the image and the Button component together, so FindButton finds
    // it by `name`. The caption is a separate child that fills the face.
    Image& face = Box(parent, name, anchor, at, size, colour);
    GameObject& go = face.gameObject();
    GameObject& captionObject = world_.CreateObject("Label", &go);
    captionObject.AddComponent<RectTransform>().Stretch();
    auto& text = captionObject.AddComponent<Text>();
    text.text = std::move(caption);
    text.fontSize = fontSize;
    text.alignment = TextAnchor::MiddleCenter;
    // The tap has to reach the face below, where the Button sits.
    text.raycastTarget = false;
    return go.AddComponent<Button>();
  }

 private:
  World& world_;
};

using Handler = canvas_handler;

// Fits operations without arguments. OpenGarage takes a car number and so is bound through a
// lambda instead.
void Bind(Button& button, Handler& handler, void (Handler::*operation)()) {
  button.onClick.AddListener(handler, operation);
}

void BuildHud(UiBuilder& ui, GameObject& canvas, Handler& h) {
  GameObject& hud = ui.Panel(canvas, "HudPanel", kClear);
  h.GamePlay = hud;

  // Distance driven, top left.
  GameObject& distance = ui.Group(hud, "Odometer", kTopLeft, {170.0f, -60.0f}, {300.0f, 90.0f});
  // Created before the texts, so that they draw over it.
  ui.Box(distance, "Back", kCentre, {0.0f, 0.0f}, {300.0f, 90.0f}, kGaugeBack).raycastTarget = false;
  h.distanceCalculatorText = ui.Label(distance, "Distance", "", kCentre, {-30.0f, 0.0f}, {200.0f, 70.0f}, 48,
                                      TextAnchor::MiddleRight);
  ui.Label(distance, "Unit", "km", kCentre, {105.0f, -8.0f}, {70.0f, 40.0f}, 26, TextAnchor::MiddleLeft);

  // Fuel, top centre: icon, main tank, extra tank, and the video button for an extra tank.
  GameObject& fuel = ui.Group(hud, "Fuel", kTop, {0.0f, -55.0f}, {520.0f, 90.0f});
  Image& icon = ui.Box(fuel, "FuelIcon", kCentre, {-225.0f, 5.0f}, {44.0f, 56.0f}, kFuelColour);
  icon.type = ImageType::Filled;
  icon.fillMethod = FillMethod::Vertical;
  icon.raycastTarget = false;
  h.FillImgIcon = icon;
  // The row fits without overlap: the icon ends at -203, the gauge runs from -180 to 200, and the
  // video button starts at 205. The main gauge starts full by Gauge's default, the extra one below
  // it at 0.
  h.fill_Image = ui.Gauge(fuel, "FuelGauge", kCentre, {10.0f, 12.0f}, {380.0f, 34.0f}, kFuelColour);
  h.extraFuelFillImg = ui.Gauge(fuel, "ExtraFuelGauge", kCentre, {10.0f, -22.0f}, {380.0f, 16.0f},
                                {0.55f, 0.95f, 0.35f, 1.0f}, 0.0f);
  Button& video =
      ui.MakeButton(fuel, "FuelVideo", "+ Fuel", kCentre, {260.0f, 0.0f}, {110.0f, 60.0f}, kButtonGreen, 24);
  Bind(video, h, &Handler::WatchVideoAdForFreeFuel);
  // The handler gets the whole object, so hiding it takes the caption along.
  h.VideoIconFor2xFuel = video.gameObject();

  // Buttons down the right edge.
  const Vector2 size{150.0f, 64.0f};
  // The column steps down by 75 with buttons 64 high, which leaves gaps of 11; a further button
  // would go at -425.
  Bind(ui.MakeButton(hud, "Pause", "Pause", kTopRight, {-90.0f, -50.0f}, size, kButtonGrey), h,
       &Handler::Pause_Resume);
  Bind(ui.MakeButton(hud, "Camera", "Camera", kTopRight, {-90.0f, -125.0f}, size), h, &Handler::ChangeCamera);
  Bind(ui.MakeButton(hud, "Reset", "Reset", kTopRight, {-90.0f, -200.0f}, size), h, &Handler::ResetCar);
  Button& garage = ui.MakeButton(hud, "Garage", "Garage", kTopRight, {-90.0f, -275.0f}, size);
  // Holds a Ref, not a plain reference, so that a click after the handler is gone does nothing.
  // PlayerNo is read at the click, so the garage opens on the car current then, not the one at
  // build time.
  garage.onClick.AddListener([ref = Ref<Handler>(h)] {
    if (Handler* handler = ref.Get()) handler->OpenGarage(handler->PlayerNo);
  });
  Bind(ui.MakeButton(hud, "Sirens", "Sirens", kTopRight, {-90.0f, -350.0f}, size, kButtonRed), h,
       &Handler::SirenSet);
  // Just left of the Sirens button: that button's left edge is at -90 - 75 = -165, and this
  // marker's right edge at -185 + 12 = -173.
  Image& sirenOn =
      ui.Box(hud, "SirensOn", kTopRight, {-185.0f, -350.0f}, {24.0f, 24.0f}, {0.3f, 0.5f, 1.0f, 1.0f});
  sirenOn.raycastTarget = false;
  h.SirenOffPng = sirenOn.gameObject();

  // On-screen driving controls from the bottom corners; they drive the car bound in CreatePlayer.
  if (auto* driving = h.gameObject().GetComponent<DrivingButtons>()) driving->CreateButtons(hud);
}

void BuildMainMenu(UiBuilder& ui, GameObject& canvas, Handler& h) {
  // The one panel built as shown; the others wait for the handler. Its shade is partly
  // transparent, so the city stays visible behind it.
  GameObject& menu = ui.Panel(canvas, "MainMenuPanel", {0.04f, 0.05f, 0.08f, 0.55f}, true);
  h.MainMenuPanel = menu;
  ui.Label(menu, "Title", "FERROWYN", kTop, {0.0f, -130.0f}, {900.0f, 110.0f}, 96);
  ui.Label(menu, "Subtitle", "City driving", kTop, {0.0f, -210.0f}, {900.0f, 50.0f}, 32);
  const Vector2 size{360.0f, 76.0f};
  Bind(ui.MakeButton(menu, "Play", "Play", kCentre, {0.0f, 20.0f}, size, kButtonGreen, 36), h,
       &Handler::Play_Admob);
  Button& garage = ui.MakeButton(menu, "Garage", "Garage", kCentre, {0.0f, -75.0f}, size);
  garage.onClick.AddListener([ref = Ref<Handler>(h)] {
    if (Handler* handler = ref.Get()) handler->OpenGarage(handler->PlayerNo);
  });
  Bind(ui.MakeButton(menu, "MoreGames", "More games", kCentre, {0.0f, -170.0f}, size, kButtonGrey), h,
       &Handler::MoreGames);
  Bind(ui.MakeButton(menu, "Quit", "Quit", kCentre, {0.0f, -265.0f}, size, kButtonRed), h, &Handler::Quit);
  // Anchored at the corner but centred at the reference width: 640 is half of 1280, and a width of
  // 1200 leaves 40 on either side.
  h.noticeText = ui.Label(menu, "Notice", "", kBottomLeft, {640.0f, 40.0f}, {1200.0f, 40.0f}, 24);
}

void BuildLoading(UiBuilder& ui, GameObject& canvas, Handler& h) {
  // Fully opaque, so nothing of the scene shows through while it loads.
  GameObject& loading = ui.Panel(canvas, "LoadingPanel", {0.02f, 0.02f, 0.04f, 1.0f});
  h.LoadingPanel = loading;
  ui.Label(loading, "Text", "Loading...", kCentre, {0.0f, 0.0f}, {800.0f, 80.0f}, 56);
}

void BuildPause(UiBuilder& ui, GameObject& canvas, Handler& h) {
  GameObject& pause = ui.Panel(canvas, "PausePanel", kPanelShade);
  h.Pause_Panel = pause;
  ui.Label(pause, "Title", "Paused", kCentre, {0.0f, 150.0f}, {800.0f, 90.0f}, 72);
  // The same operation as the HUD's Pause button, so it has to work in both directions.
  Bind(ui.MakeButton(pause, "Resume", "Resume", kCentre, {0.0f, 20.0f}, {360.0f, 76.0f}, kButtonGreen), h,
       &Handler::Pause_Resume);
  Bind(ui.MakeButton(pause, "Home", "Main menu", kCentre, {0.0f, -80.0f}, {360.0f, 76.0f}), h,
       &Handler::Home);
}

void BuildGarage(UiBuilder& ui, GameObject& canvas, Handler& h) {
  GameObject& garage = ui.Panel(canvas, "GaragePanel", {0.06f, 0.07f, 0.10f, 0.96f});
  h.VehicleSelectionPanel = garage;
  ui.Label(garage, "Title", "Garage", kTop, {0.0f, -55.0f}, {600.0f, 70.0f}, 56);
  Bind(ui.MakeButton(garage, "CloseGarage", "Close", kTopRight, {-100.0f, -55.0f}, {160.0f, 64.0f},
                     kButtonGrey),
       h, &Handler::CloseGarage);

  // The car on show, its number and the way to it.
  h.CarNoText = ui.Label(garage, "CarNumber", "1", kCentre, {-200.0f, 230.0f}, {200.0f, 60.0f}, 44);
  // White leaves the sprite's own colours untinted, and preserveAspect fits the picture into the
  // box without stretching it.
  Image& picture = ui.Box(garage, "CarPicture", kCentre, {-200.0f, 40.0f}, {440.0f, 260.0f}, kWhite);
  picture.preserveAspect = true;
  picture.raycastTarget = false;
  h.CarImg = picture;
  Bind(ui.MakeButton(garage, "Previous", "<", kCentre, {-480.0f, 40.0f}, {90.0f, 140.0f}, kButtonGrey, 56), h,
       &Handler::PreviousCar);
  Bind(ui.MakeButton(garage, "Next", ">", kCentre, {80.0f, 40.0f}, {90.0f, 140.0f}, kButtonGrey, 56), h,
       &Handler::NextCar);
  Bind(ui.MakeButton(garage, "Select", "Drive this car", kCentre, {-200.0f, -190.0f}, {360.0f, 76.0f},
                     kButtonGreen),
       h, &Handler::SelectPlayer);

  // Statistics, on the right.
  const auto stat = [&](const char* name, const char* caption, float y, Ref<Text>& value, Ref<Image>& bar) {
    // The lambda receives the handler's fields by reference and fills them, so one call both
    // builds a row and wires it. Rows are 70 high and 90 apart.
    GameObject& row = ui.Group(garage, name, kCentre, {360.0f, y}, {360.0f, 70.0f});
    ui.Label(row, "Caption", caption, kCentre, {-100.0f, 12.0f}, {160.0f, 36.0f}, 26, TextAnchor::MiddleLeft);
    value =
        ui.Label(row, "Value", "0", kCentre, {130.0f, 12.0f}, {100.0f, 36.0f}, 26, TextAnchor::MiddleRight);
    bar = ui.Gauge(row, "Bar", kCentre, {0.0f, -20.0f}, {360.0f, 18.0f}, kBarColour);
  };
  stat("SpeedRow", "Speed", 150.0f, h.SpeedStat, h.SpeedStatImg);
  stat("EngineRow", "Engine", 60.0f, h.EngineStat, h.EngineStatImg);
  stat("SteeringRow", "Steering", -30.0f, h.SteerStat, h.SteerStatImg);

  // The lock: over the picture and the select button, so that a tap on a locked car lands here.
  GameObject& lock = ui.Group(garage, "Lock", kCentre, {-200.0f, -40.0f}, {460.0f, 560.0f});
  // Keeps its raycastTarget, since this image is what stops taps from reaching Select. The lock
  // spans x from -430 to 30 and y from -320 to 240, which covers the picture and Select (down to
  // -228). Previous ends at -435 and Next starts at 35, so the player can still browse past a
  // locked car. It has to be created after the widgets it covers.
  lock.AddComponent<Image>().color = {0.0f, 0.0f, 0.0f, 0.6f};
  lock.SetActive(false);
  h.LockObj = lock;
  ui.Label(lock, "Locked", "Locked", kCentre, {0.0f, 200.0f}, {440.0f, 60.0f}, 44);
  h.PriceTxt = ui.Label(lock, "Price", "", kCentre, {0.0f, 140.0f}, {440.0f, 44.0f}, 30);
  ui.Label(lock, "Or", "or watch videos:", kCentre, {0.0f, 92.0f}, {440.0f, 36.0f}, 24);
  h.PriceVideosText = ui.Label(lock, "PriceVideos", "", kCentre, {-110.0f, 48.0f}, {120.0f, 44.0f}, 30);
  h.TotalVodesWatched = ui.Label(lock, "VideosWatched", "", kCentre, {110.0f, 48.0f}, {160.0f, 44.0f}, 30);
  h.VideosFillImg = ui.Gauge(lock, "VideoBar", kCentre, {0.0f, 8.0f}, {400.0f, 22.0f}, kBarColour, 0.0f);
  Bind(ui.MakeButton(lock, "CarVideo", "Watch a video", kCentre, {0.0f, -70.0f}, {360.0f, 76.0f},
                     kButtonGreen),
       h, &Handler::WatchVideoAdForFreeCar);
}

void BuildFuelEnd(UiBuilder& ui, GameObject& canvas, Handler& h) {
  GameObject& panel = ui.Panel(canvas, "FuelEndPanel", kPanelShade);
  h.fuelEndPanel = panel;
  // Child 0: the refill; child 1: the confirmation, shown once the tank is full.
  GameObject& refill = ui.Group(panel, "Refilling", kCentre, {0.0f, 80.0f}, {700.0f, 220.0f});
  ui.Label(refill, "Title", "Out of fuel", kCentre, {0.0f, 60.0f}, {700.0f, 80.0f}, 64);
  h.fill_img_on_panel =
      ui.Gauge(refill, "PanelGauge", kCentre, {0.0f, -40.0f}, {560.0f, 44.0f}, kFuelColour, 0.0f);
  // Has to be the panel's second child: a widget created directly under the panel before this one
  // would shift the child numbers given above.
  Bind(
      ui.MakeButton(panel, "Refuel", "Drive on", kCentre, {0.0f, -120.0f}, {360.0f, 80.0f}, kButtonGreen, 34),
      h, &Handler::OnClickFuelFill);
}

void BuildRatePrompt(UiBuilder& ui, GameObject& canvas, Handler& h) {
  GameObject& rate = ui.Panel(canvas, "RatePanel", kPanelShade);
  h.Rate_us_popup_panel = rate;
  ui.Label(rate, "Question", "Enjoying Ferrowyn? Rate it in the store!", kCentre, {0.0f, 100.0f},
           {1000.0f, 70.0f}, 44);
  Bind(ui.MakeButton(rate, "RateUs", "Rate now", kCentre, {-200.0f, -40.0f}, {320.0f, 76.0f}, kButtonGreen),
       h, &Handler::RateUs);
  Bind(ui.MakeButton(rate, "RateLater", "Later", kCentre, {200.0f, -40.0f}, {320.0f, 76.0f}, kButtonGrey), h,
       &Handler::close_Rate_us_popup);
}

void BuildQuitPrompt(UiBuilder& ui, GameObject& canvas, Handler& h) {
  GameObject& quit = ui.Panel(canvas, "QuitPanel", kPanelShade);
  h.Quit_Panel = quit;
  ui.Label(quit, "Question", "Leave the game?", kCentre, {0.0f, 100.0f}, {900.0f, 80.0f}, 56);
  Bind(ui.MakeButton(quit, "QuitYes", "Quit", kCentre, {-200.0f, -40.0f}, {320.0f, 76.0f}, kButtonRed), h,
       &Handler::Quit_Yes);
  // Bound to the same operation as the main menu's Quit button, which therefore both opens and
  // closes this prompt. Leaving for good goes through Quit_Yes.
  Bind(
      ui.MakeButton(quit, "QuitNo", "Keep playing", kCentre, {200.0f, -40.0f}, {320.0f, 76.0f}, kButtonGreen),
      h, &Handler::Quit);
}

void BuildCovers(UiBuilder& ui, GameObject& canvas, Handler& h) {
  GameObject& advert = ui.Panel(canvas, "AdvertCover", {0.0f, 0.0f, 0.0f, 0.94f});
  h.loading_advert_panel = advert;
  ui.Label(advert, "Text", "Advertisement", kCentre, {0.0f, 0.0f}, {800.0f, 60.0f}, 40);
  GameObject& black = ui.Panel(canvas, "BlackScreen", kBlack);
  h.blackScreen = black;
  // The whole screen is the button: the image that Panel added for the shade gives it its area, so
  // a tap anywhere on the black calls the operation.
  Bind(black.AddComponent<Button>(), h, &Handler::Black_screen_off);
}

}  // namespace

// Reads the player cars, spawn point, traffic anchor, main camera and contact particles out of
// `scene`, so these must be filled in before the call. The canvas and the handler are what it
// writes back.
void BuildGameMenus(World& world, GameScene& scene, const GameSceneSettings& settings) {
  GameObject& root = world.CreateObject("Canvas");
  // Comes before any component is added, or the handler could wake up with its fields still empty.
  root.SetActive(false);
  scene.canvas = root;
  auto& canvas = root.AddComponent<Canvas>();
  canvas.scaleMode = CanvasScaleMode::ScaleWithScreenSize;
  canvas.referenceResolution = {kReferenceWidth, kReferenceHeight};
  // Gives width and height equal weight when the screen's shape differs from the reference.
  canvas.matchWidthOrHeight = 0.5f;
  auto& h = root.AddComponent<canvas_handler>();
  scene.handler = h;
  // Needed before BuildHud, which looks for it on this object and makes no driving controls when
  // it is missing.
  root.AddComponent<DrivingButtons>();

  h.Player_to_creat = scene.playerCars;
  // Without a spawn point the handler keeps its own default; the same goes for killHeight without
  // a map.
  if (GameObject* spawn = scene.spawnPoint.Get()) h.position_to_creat = spawn->transform();
  h.TransformForTraffic = scene.trafficAnchor;
  if (scene.map) h.killHeight = FallOutHeight(*scene.map);
  h.MainCamera = scene.mainCamera;
  h.ContactPaticles = scene.contactParticles;
  h.storeAddress = settings.storeAddress;
  // Pictures are rendered from the templates here, in the order of the vehicle numbers, so the
  // garage needs no image files for them.
  for (const Ref<GameObject>& car : scene.playerCars) {
    if (const GameObject* t = car.Get())
      h.CarPngs.push_back(Sprite::FromTexture(std::make_shared<const Texture>(RenderCarPicture(*t))));
  }
  const GameSounds sounds = MakeGameSounds();
  h.btn_click = sounds.click;
  h.beep = sounds.beep;

  // Drawing order: later panels cover earlier ones.
  UiBuilder ui(world);
  // The HUD lies lowest, the full panels and prompts follow, and the advert cover and black screen
  // come last so that they hide all the rest.
  BuildHud(ui, root, h);
  BuildMainMenu(ui, root, h);
  BuildLoading(ui, root, h);
  BuildPause(ui, root, h);
  BuildGarage(ui, root, h);
  BuildFuelEnd(ui, root, h);
  BuildRatePrompt(ui, root, h);
  BuildQuitPrompt(ui, root, h);
  BuildCovers(ui, root, h);
}

Button* FindButton(const GameObject& root, std::string_view name) {
  Button* found = nullptr;
  // The first argument makes the visit include inactive objects, which matters because most panels
  // start hidden. The visitor returns false to stop as soon as a button is found.
  root.VisitHierarchy(true, [&](const GameObject& go) {
    // An object with the right name but no Button leaves `found` null, and the search goes on.
    // Names can repeat: the HUD and the main menu each have a "Garage", so pass the panel as
    // `root` to choose between them.
    if (go.name == name) found = go.GetComponent<Button>();
    return found == nullptr;
  });
  return found;
}

}  // namespace fw
