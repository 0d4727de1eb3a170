// The renderer on the offscreen window: a fixed scene against its golden picture, culling, and
// broken meshes and textures that must draw something sensible instead of failing.
#include "platform/render.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/render/procedural_textures.hpp"
#include "engine/render/scene_renderer.hpp"
#include "platform/canvas.hpp"
#include "platform/image.hpp"
#include "platform/image_io.hpp"
#include "platform/rect_transform.hpp"
#include "platform/text.hpp"
#include "window_fixture.hpp"
#include "world/meshes.hpp"

namespace fw {
namespace {

// Draws small scenes in an offscreen window and judges them by the pixels read back. A test calls
// Open first, places a camera and objects, then takes the picture with Frame; the checks compare
// it with a stored image, probe the centre pixel, or read the renderer's error and frame counters.
// The last test stands apart: it has no fixture window and changes environment variables to see a
// window fail to open.
class RenderTest : public test::WindowTest {
 protected:
  // Inside the fixture this name hides the component type, which is why the tests write fw::Camera
  // for the component.
  GameObject& Camera(Vector3 at, Vector3 lookAt) {
    GameObject& go = world().CreateObject("Main Camera");
    go.tag = "MainCamera";
    auto& cam = go.AddComponent<fw::Camera>();
    cam.fieldOfView = 50.0f;
    go.transform().SetPosition(at);
    go.transform().SetRotation(LookRotation(lookAt - at, kUp));
    return go;
  }
  // Returns the renderer so a test can swap the mesh, clear the materials or switch it off after
  // the first picture.
  MeshRenderer& Box(const char* name, Vector3 at, Vector3 size, MaterialPtr material, int layer = 0) {
    GameObject& go = world().CreateObject(name);
    go.SetLayer(layer);
    go.transform().SetPosition(at);
    auto& r = go.AddComponent<MeshRenderer>();
    r.mesh = MakeBoxMesh(size);
    r.SetMaterial(std::move(material));
    return r;
  }
};

// The fixed scene: textured ground and facade, a plain box, a wheel, see-through water, a burst
// of sparks, a lens flare and a little UI, from a fixed camera.
void BuildFixedScene(World& world) {
  GameObject& cam = world.CreateObject("Main Camera");
  cam.tag = "MainCamera";
  cam.AddComponent<Camera>().fieldOfView = 50.0f;
  cam.transform().SetPosition({0.0f, 3.0f, -8.0f});
  // LookRotation takes a direction, so the camera position is subtracted from the point looked at,
  // (0, 1, 0), giving (0, -2, 8): ahead and slightly down.
  cam.transform().SetRotation(LookRotation(Vector3(0.0f, 1.0f, 0.0f) - Vector3(0.0f, 3.0f, -8.0f), kUp));

  // The default turn is the identity quaternion, written with w first, so objects that pass none
  // stay aligned to the axes.
  const auto add = [&](const char* name, MeshPtr mesh, MaterialPtr material, Vector3 at,
                       Quaternion turn = Quaternion(1, 0, 0, 0)) {
    GameObject& go = world.CreateObject(name);
    go.transform().SetPositionAndRotation(at, turn);
    auto& r = go.AddComponent<MeshRenderer>();
    r.mesh = std::move(mesh);
    r.SetMaterial(std::move(material));
  };
  // Centred at -0.1 and 0.2 thick, so the top is at y 0 and the other objects can be placed by
  // half their height.
  add("Ground", MakeBoxMesh({40.0f, 0.2f, 40.0f}), MakeMaterial("Grass", kWhite, procedural::Grass()),
      {0.0f, -0.1f, 0.0f});
  add("House", MakeBoxMesh({4.0f, 4.0f, 4.0f}),
      MakeMaterial("Facade", kWhite, procedural::Facade({0.8f, 0.6f, 0.4f, 1.0f}, 1)), {-3.5f, 2.0f, 3.0f},
      AngleAxis(20.0f, kUp));
  add("Crate", MakeBoxMesh({1.5f, 1.5f, 1.5f}), MakeMaterial("Red", {0.8f, 0.15f, 0.1f, 1.0f}),
      {2.5f, 0.75f, 0.0f}, AngleAxis(-30.0f, kUp));
  add("Wheel", MakeWheelMesh(0.5f, 0.3f, 16), MakeMaterial("Tyre", {0.1f, 0.1f, 0.1f, 1.0f}),
      {0.0f, 0.5f, -3.0f}, AngleAxis(70.0f, kUp) * AngleAxis(40.0f, kRight));
  // The alpha of 0.6 is what makes the water see-through. The slab spans 0.075 to 0.125, clear of
  // the ground's top, so the two surfaces do not fight for the same depth.
  auto water = MakeMaterial("Water", {0.3f, 0.5f, 0.9f, 0.6f});
  water->smoothness = 0.9f;
  add("Pond", MakeBoxMesh({3.0f, 0.05f, 2.0f}), water, {-0.5f, 0.1f, -0.5f});

  GameObject& sparks = world.CreateObject("Sparks");
  // A turn of -90 degrees about the right axis points the emitter's forward axis up.
  sparks.transform().SetPositionAndRotation({1.0f, 1.0f, -1.0f}, AngleAxis(-90.0f, kRight));
  auto& ps = sparks.AddComponent<ParticleSystem>();
  ps.main.loop = false;
  ps.main.startColor = {1.0f, 0.6f, 0.2f, 1.0f};
  ps.main.startSize = 0.25f;
  ps.main.startSpeed = 2.0f;
  ps.main.startLifetime = 2.0f;
  ps.main.simulationSpace = ParticleSystemSimulationSpace::World;
  // No steady rate and no loop: the one burst of 30 at time zero is all that is emitted, so the
  // count does not depend on how long the scene has run.
  ps.emission.rateOverTime = 0.0f;
  ps.emission.bursts = {{0.0f, 30}};

  GameObject& lamp = world.CreateObject("Lamp");
  lamp.transform().SetPosition({-1.2f, 2.2f, 0.5f});
  auto& flare = lamp.AddComponent<LensFlare>();
  flare.color = {1.0f, 0.2f, 0.1f, 1.0f};
  flare.fadeSpeed = 0.0f;

  GameObject& canvas = world.CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  GameObject& bar = world.CreateObject("Fuel", &canvas);
  bar.AddComponent<RectTransform>().Place({0.0f, 0.0f}, {10.0f, 10.0f}, {60.0f, 10.0f}, {0.0f, 0.0f});
  auto& image = bar.AddComponent<Image>();
  image.color = {0.2f, 0.9f, 0.3f, 1.0f};
  image.type = ImageType::Filled;
  image.SetFillAmount(0.6f);
  GameObject& label = world.CreateObject("Label", &canvas);
  label.AddComponent<RectTransform>().Place({0.5f, 1.0f}, {0.0f, -12.0f}, {180.0f, 20.0f});
  auto& text = label.AddComponent<Text>();
  text.text = "Ferrowyn 42";
  text.fontSize = 16;
  text.alignment = TextAnchor::MiddleCenter;
}

// A file that cannot be opened gives no bytes here and no error; the caller learns of it from the
// texture's valid().
Texture ReadPng(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return DecodeImage(bytes, file.filename().string()).texture;
}

// Mesa versions round a little differently at edges and in texture filtering; a real change to
// the picture (a missing pass, wrong lighting, a moved camera) moves far more than this.
constexpr double kMeanTolerance = 3.0;     // of 255, over all channels
constexpr int kPixelThreshold = 48;        // of 255, the largest channel of one pixel
// At 192 by 108 there are 20736 pixels, so up to 311 may differ strongly.
constexpr double kShareTolerance = 0.015;  // of the pixels may differ by more than the threshold

TEST_F(RenderTest, FixedSceneMatchesItsGoldenPicture) {
  ASSERT_TRUE(Open(192, 108));
  BuildFixedScene(world());
  // The number of steps is part of the picture, because the sparks move with time; changing it
  // calls for a new golden image.
  tw.Step(6);
  const Texture& frame = Frame();
  ASSERT_TRUE(frame.valid());
  const char* source = std::getenv("FERROWYN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path golden =
      std::filesystem::path(source) / "tests" / "engine" / "window" / "golden" / "fixed_scene.png";
  // The run that writes the picture is skipped, not passed, since it has compared nothing.
  if (std::getenv("FERROWYN_UPDATE_GOLDEN") != nullptr) {
    ASSERT_EQ(WritePng(golden, frame), "");
    GTEST_SKIP() << "golden picture written to " << golden;
  }
  const Texture expected = ReadPng(golden);
  ASSERT_TRUE(expected.valid()) << "no golden picture at " << golden
                                << " (FERROWYN_UPDATE_GOLDEN=1 writes it)";
  const test::ImageDifference d = test::CompareImages(frame, expected, kPixelThreshold);
  ASSERT_TRUE(d.sameSize);
  // Either limit alone fails the test. The mean catches a slight shift over the whole picture, the
  // share catches a small area that is badly off.
  if (d.meanAbsolute > kMeanTolerance || d.shareOver > kShareTolerance) {
    // The differing frame goes to the temporary directory, so the golden picture stays as it was
    // and the two can be compared by eye.
    const auto actual = std::filesystem::temp_directory_path() / "fixed_scene.actual.png";
    (void)WritePng(actual, frame);
    ADD_FAILURE() << "picture differs: mean " << d.meanAbsolute << ", share over threshold " << d.shareOver
                  << "; this frame is in " << actual;
  }
  EXPECT_EQ(render().glErrors(), 0);
}

TEST_F(RenderTest, LayerCullDistanceAndDisabledRenderersHideWhatIsBeyond) {
  ASSERT_TRUE(Open(64, 64));
  GameObject& cam = Camera({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
  cam.GetComponent<fw::Camera>()->layerCullDistances[9] = 5.0f;
  MeshRenderer& box = Box("Far box", {0.0f, 0.0f, 0.0f}, {3.0f, 3.0f, 3.0f}, MakeMaterial("Red", kRed), 9);
  // Takes a new picture on each call, so every expectation below sees the change made just before
  // it.
  const auto centreIsRed = [&] {
    const test::Rgb c = test::PixelAt(Frame(), 32, 32);
    return c.r > 120 && c.g < 80 && c.b < 80;
  };
  EXPECT_FALSE(centreIsRed()) << "10 m away on a layer drawn only to 5 m";
  // Zero lifts the limit for the layer, and the same box must now appear.
  cam.GetComponent<fw::Camera>()->layerCullDistances[9] = 0.0f;
  EXPECT_TRUE(centreIsRed());
  box.SetEnabled(false);
  EXPECT_FALSE(centreIsRed());
  // Switched on again first, so the next check tests the inactive object alone and not the
  // disabled renderer.
  box.SetEnabled(true);
  box.gameObject().SetActive(false);
  EXPECT_FALSE(centreIsRed());
}

TEST_F(RenderTest, BrokenMeshesAndTexturesDrawWithoutFailing) {
  ASSERT_TRUE(Open(64, 64));
  Camera({0.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 0.0f});
  auto broken = std::make_shared<Texture>();
  broken->width = 4;
  broken->height = 4;  // and no pixels
  MeshRenderer& box =
      Box("Box", {0.0f, 0.0f, 0.0f}, {3.0f, 3.0f, 3.0f}, MakeMaterial("Broken", kWhite, broken));
  const test::Rgb c = test::PixelAt(Frame(), 32, 32);
  // The missing picture shows as its magenta and grey check, plainly not a real surface.
  EXPECT_TRUE((c.r > 100 && c.g < 60 && c.b > 100) || (std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12))
      << c.r << " " << c.g << " " << c.b;

  auto bad = std::make_shared<Mesh>();
  bad->vertices = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  // With three vertices the valid indices are 0 to 2. The first triangle reaches for 7, and the
  // fourth index does not complete another triangle.
  bad->indices = {0, 1, 7, 2};  // an index past the end and a stray one
  box.mesh = bad;
  tw.Step(2);
  box.mesh = std::make_shared<Mesh>();  // empty
  tw.Step(2);
  box.materials.clear();  // no material at all
  box.mesh = MakeBoxMesh({1.0f, 1.0f, 1.0f});
  tw.Step(2);
  EXPECT_EQ(render().glErrors(), 0);
}

TEST_F(RenderTest, FlareBehindAWallFadesAndInFrontShows) {
  ASSERT_TRUE(Open(64, 64));
  Camera({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 0.0f});
  // Half a metre thick around z 0, so it fills -0.25 to 0.25; the lamp at 2 is hidden from the
  // camera at -10 and at -2 it is in plain view.
  Box("Wall", {0.0f, 0.0f, 0.0f}, {6.0f, 6.0f, 0.5f}, MakeMaterial("Grey", {0.3f, 0.3f, 0.3f, 1.0f}));
  GameObject& lamp = world().CreateObject("Lamp");
  auto& flare = lamp.AddComponent<LensFlare>();
  flare.color = {0.1f, 0.3f, 1.0f, 1.0f};
  flare.fadeSpeed = 0.0f;
  const auto blueAtCentre = [&] { return test::PixelAt(Frame(), 32, 32).b; };
  lamp.transform().SetPosition({0.0f, 0.0f, 2.0f});  // behind the wall
  tw.Step(2);
  const int hidden = blueAtCentre();
  lamp.transform().SetPosition({0.0f, 0.0f, -2.0f});  // in front of it
  tw.Step(2);
  const int shown = blueAtCentre();
  // Measured against the hidden picture, so the wall's own blue does not count; the flare itself
  // must add more than 60.
  EXPECT_GT(shown, hidden + 60);
  flare.brightness = 0.0f;
  tw.Step(1);
  EXPECT_LT(blueAtCentre(), shown - 60);
}

TEST_F(RenderTest, MinimisedWindowDrawsNothingAndPlayGoesOn) {
  ASSERT_TRUE(Open(64, 64));
  Camera({0.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 0.0f});
  tw.Step(2);
  // The counter is compared with this starting value because earlier steps have already drawn
  // frames.
  const std::int64_t drawn = render().framesDrawn();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  // Handed straight to the window, so the event takes effect without a poll of the SDL queue.
  render().window()->HandleEvent(world(), e);
  EXPECT_TRUE(world().application.paused);
  tw.Step(3);
  // The three steps ran but added no picture; after the restore one step must add exactly one.
  EXPECT_EQ(render().framesDrawn(), drawn);
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  render().window()->HandleEvent(world(), e);
  EXPECT_FALSE(world().application.paused);
  tw.Step(1);
  EXPECT_EQ(render().framesDrawn(), drawn + 1);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

TEST(WindowOpen, NoDisplayOrNoGl33MeansHeadlessWithTheReason) {
  test::TestWorld tw;
  tw.ExpectError("No window");
  // No display at all.
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  EXPECT_FALSE(Window::DisplayAvailable());
  RenderSystem& render = tw.world().GetSystem<RenderSystem>();
  EXPECT_FALSE(render.OpenWindow({}));
  EXPECT_TRUE(tw.log.Contains("No window (no display"));
  EXPECT_FALSE(render.hasWindow());
  tw.Step(3);  // headless frames go on

  // A driver that offers less than OpenGL 3.3.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
  // The result is kept so the version override can be removed before the skip leaves the test.
  const bool opened = render.OpenWindow({"t", 32, 32, false, false});
  unsetenv("MESA_GL_VERSION_OVERRIDE");
  if (opened) GTEST_SKIP() << "the driver was set up earlier in this process and keeps its version";
  EXPECT_TRUE(tw.log.Contains("no OpenGL 3.3 core context"));
  tw.Step(3);
}

}  // namespace
}  // namespace fw
