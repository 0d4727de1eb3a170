// The UI model on screen: fill levels, texts and runtime textures where the model lays them out,
// and the fallback font.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/render/ui_renderer.hpp"
#include "platform/canvas.hpp"
#include "platform/image.hpp"
#include "platform/rect_transform.hpp"
#include "platform/text.hpp"
#include "window_fixture.hpp"

namespace fw {
namespace {

class UiDrawTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(Open(100, 50));
    canvas = &world().CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
  }
  // A widget filling the given rectangle (pixels from the bottom-left).
  GameObject& Widget(const char* name, Rect r) {
    GameObject& go = world().CreateObject(name, canvas);
    go.AddComponent<RectTransform>().Place({0.0f, 0.0f}, {r.x, r.y}, {r.width, r.height}, {0.0f, 0.0f});
    return go;
  }
  static bool Lit(test::Rgb c) { return c.r + c.g + c.b > 300; }
  GameObject* canvas = nullptr;
};

TEST_F(UiDrawTest, FilledImagesShowTheirShareFromTheirOrigin) {
  Image& bar = Widget("Bar", {0.0f, 0.0f, 100.0f, 50.0f}).AddComponent<Image>();
  bar.type = ImageType::Filled;
  struct Case {
    FillMethod method;
    int origin;
    float amount;
    // Two probes (x, y from the top-left): the first inside the filled part, the second outside.
    int inX, inY, outX, outY;
  };
  const Case cases[] = {
      {FillMethod::Horizontal, 0, 0.3f, 10, 25, 50, 25},  // from the left
      {FillMethod::Horizontal, 1, 0.3f, 90, 25, 50, 25},  // from the right
      {FillMethod::Vertical, 0, 0.4f, 50, 45, 50, 5},     // from the bottom
      {FillMethod::Vertical, 1, 0.4f, 50, 5, 50, 45},     // from the top
      // A quarter turn clockwise from the bottom covers the lower-left quarter.
      {FillMethod::Radial360, 0, 0.25f, 20, 45, 80, 5},
  };
  for (const Case& c : cases) {
    bar.fillMethod = c.method;
    bar.fillOrigin = c.origin;
    bar.SetFillAmount(c.amount);
    const Texture& f = Frame();
    EXPECT_TRUE(Lit(test::PixelAt(f, c.inX, c.inY))) << static_cast<int>(c.method) << "/" << c.origin;
    EXPECT_FALSE(Lit(test::PixelAt(f, c.outX, c.outY))) << static_cast<int>(c.method) << "/" << c.origin;
  }
  bar.SetFillAmount(0.0f);
  EXPECT_FALSE(Lit(test::PixelAt(Frame(), 10, 25)));
}

TEST_F(UiDrawTest, RuntimeTextureShowsInItsRectangleAndLaterCanvasesDrawOver) {
  // A downloaded picture: top half red, bottom half blue.
  auto picture = std::make_shared<Texture>();
  picture->width = 2;
  picture->height = 2;
  picture->pixels = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  Image& banner = Widget("Banner", {20.0f, 10.0f, 60.0f, 30.0f}).AddComponent<Image>();
  banner.texture = picture;
  const Texture& f = Frame();
  const test::Rgb top = test::PixelAt(f, 50, 15);
  const test::Rgb bottom = test::PixelAt(f, 50, 35);
  EXPECT_GT(top.r, 200);
  EXPECT_LT(top.b, 60);
  EXPECT_GT(bottom.b, 200);
  EXPECT_LT(bottom.r, 60);
  EXPECT_LT(test::PixelAt(f, 5, 25).r + test::PixelAt(f, 5, 25).b, 400) << "outside the banner";

  // A card on a higher canvas covers the banner.
  GameObject& overlay = world().CreateObject("Overlay");
  overlay.AddComponent<Canvas>().sortingOrder = 10;
  GameObject& card = world().CreateObject("Card", &overlay);
  card.AddComponent<RectTransform>().Stretch();
  card.AddComponent<Image>().color = {0.0f, 1.0f, 0.0f, 1.0f};
  const test::Rgb covered = test::PixelAt(Frame(), 50, 15);
  EXPECT_GT(covered.g, 200);
  EXPECT_LT(covered.r, 60);
}

TEST_F(UiDrawTest, TextIsDrawnAndAnchored) {
  Text& text = Widget("Label", {0.0f, 0.0f, 100.0f, 50.0f}).AddComponent<Text>();
  text.text = "WWW";
  text.fontSize = 20;
  const auto inkIn = [](const Texture& f, int x0, int x1) {
    int ink = 0;
    for (int y = 0; y < f.height; ++y) {
      for (int x = x0; x < x1; ++x) ink += test::PixelAt(f, x, y).r > 128 ? 1 : 0;
    }
    return ink;
  };
  text.alignment = TextAnchor::MiddleLeft;
  const Texture left = Frame();
  text.alignment = TextAnchor::MiddleRight;
  const Texture right = Frame();
  EXPECT_GT(inkIn(left, 0, 40), 40);
  EXPECT_EQ(inkIn(left, 60, 100), 0);
  EXPECT_GT(inkIn(right, 60, 100), 40);
  EXPECT_EQ(inkIn(right, 0, 40), 0);
}

TEST(UiFont, MissingOrBrokenFontFallsBackToTheBuiltInOne) {
  test::TestWorld tw;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_TRUE(tw.world().GetSystem<RenderSystem>().OpenWindow({"t", 32, 32, false, false}));
  tw.ExpectError("using the built-in font");
  const test::TempDir dir;
  const auto junk = dir.path() / "junk.ttf";
  std::ofstream(junk) << "this is no font at all, however long it goes on for: more than sixty-four bytes";
  for (const std::filesystem::path& file : {dir.path() / "missing.ttf", junk}) {
    tw.log.Clear();
    const UiRenderer ui(file);
    EXPECT_TRUE(ui.usingBuiltInFont()) << file;
    EXPECT_TRUE(tw.log.Contains("using the built-in font")) << file;
  }
  const UiRenderer real;
  EXPECT_FALSE(real.usingBuiltInFont());
}

}  // namespace
}  // namespace fw
