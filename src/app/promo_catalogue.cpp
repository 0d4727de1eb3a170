// The shipped cross-promotion catalogue and its banner pictures, drawn in software (shapes with soft
// edges, text through stb_truetype on the DejaVu font).
#include "app/promo_catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/image_io.hpp"

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

namespace fw::app {

namespace {

// Holds the list of promoted games, paints a banner for each in software and writes both out as a
// catalogue folder. WriteShippedCatalogue builds the list of slots, writes it as ad/1.json, then
// has DrawPromoBanner paint each game's picture and saves it under img. Painting goes from back to
// front on a Canvas, whose shapes and glyphs all end in Blend. Text uses the one Font that TheFont
// loads on first use, and is left out when no font could be loaded.
constexpr const char* kFontPaths[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                      "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf"};

// An opaque picture of four bytes a pixel, white at the start, with row 0 stored first. Shapes may
// run over its edges, since Blend drops pixels outside.
struct Canvas {
  Texture t;
  Canvas(int w, int h) {
    t.width = w;
    t.height = h;
    t.pixels.assign(static_cast<std::size_t>(w) * h * 4U, 255);
  }
  // Blends `c` over pixel (x, y) by `coverage` [Limit: 0..1].
  void Blend(int x, int y, const Color& c, float coverage) {
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
    // Coverage and the colour's own alpha multiply: a half-covered pixel of a colour with alpha
    // 0.6 gets a weight of 0.3.
    const float a = std::clamp(coverage * c.a, 0.0f, 1.0f);
    if (a <= 0.0f) return;
    std::uint8_t* p = &t.pixels[(static_cast<std::size_t>(y) * t.width + x) * 4U];
    const float rgb[3] = {c.r, c.g, c.b};
    // Black at a weight of 0.35 over white leaves 255 * 0.65 = 165.75, stored as 166.
    for (int i = 0; i < 3; ++i)
      p[i] = static_cast<std::uint8_t>(std::lround(p[i] * (1.0f - a) + rgb[i] * 255.0f * a));
    p[3] = 255;
  }
  void Rect(float x0, float y0, float x1, float y1, const Color& c) {
    for (int y = static_cast<int>(std::floor(y0)); y < static_cast<int>(std::ceil(y1)); ++y) {
      for (int x = static_cast<int>(std::floor(x0)); x < static_cast<int>(std::ceil(x1)); ++x) {
        // The share of the pixel's area inside the rectangle, width times height. With x0 = 2.25,
        // pixel 2 is covered 0.75 across, so edges between pixels come out soft.
        const float cover =
            std::clamp(std::min(x + 1.0f, x1) - std::max(static_cast<float>(x), x0), 0.0f, 1.0f) *
            std::clamp(std::min(y + 1.0f, y1) - std::max(static_cast<float>(y), y0), 0.0f, 1.0f);
        Blend(x, y, c, cover);
      }
    }
  }
  // A rectangle with rounded corners of radius r, soft-edged.
  void RoundRect(float x0, float y0, float x1, float y1, float r, const Color& c) {
    // Goes a pixel beyond each side, because the soft edge reaches half a pixel outside the shape.
    for (int y = static_cast<int>(y0) - 1; y <= static_cast<int>(y1) + 1; ++y) {
      for (int x = static_cast<int>(x0) - 1; x <= static_cast<int>(x1) + 1; ++x) {
        const float px = static_cast<float>(x) + 0.5f;
        const float py = static_cast<float>(y) + 0.5f;
        // How far the pixel's centre lies beyond the rectangle shrunk by r on each side; zero
        // within it. Only in the corners are qx and qy both above zero, which is what rounds them.
        const float qx = std::max(std::abs(px - (x0 + x1) * 0.5f) - ((x1 - x0) * 0.5f - r), 0.0f);
        const float qy = std::max(std::abs(py - (y0 + y1) * 0.5f) - ((y1 - y0) * 0.5f - r), 0.0f);
        const float d = std::sqrt(qx * qx + qy * qy) - r;
        // d is negative inside the outline and positive outside. Coverage is 1 from half a pixel
        // inside, 0.5 on the outline and 0 from half a pixel outside.
        Blend(x, y, c, std::clamp(0.5f - d, 0.0f, 1.0f));
      }
    }
  }
  // With sides of 2r the shrunk rectangle is a single point, so the distance is taken from the
  // centre and the shape is a circle.
  void Circle(float cx, float cy, float r, const Color& c) {
    RoundRect(cx - r, cy - r, cx + r, cy + r, r, c);
  }
};

// Goes from a at t = 0 to b at t = 1. The result is opaque whatever the alpha of the two.
Color Mix(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
}

// Takes the first listed file that stb_truetype accepts. info keeps a pointer into data, so data
// must stay unchanged for as long as the font is used. Width and Draw need ok to be true.
struct Font {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  bool ok = false;
  Font() {
    for (const char* path : kFontPaths) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      ok = !data.empty() &&
           stbtt_InitFont(&info, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0)) != 0;
      if (ok) return;
    }
  }
  // [Units: pixels] Width of `text` at `size`.
  float Width(const std::string& text, float size) const {
    const float scale = stbtt_ScaleForPixelHeight(&info, size);
    float w = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
      int advance = 0;
      int bearing = 0;
      stbtt_GetCodepointHMetrics(&info, static_cast<unsigned char>(text[i]), &advance, &bearing);
      w += static_cast<float>(advance) * scale;
      // Kerning belongs to a pair of letters, so the last one has none. Draw advances in the same
      // way, and the two must agree for a title fitted by Width to end where expected.
      if (i + 1 < text.size()) {
        w += static_cast<float>(stbtt_GetCodepointKernAdvance(&info, static_cast<unsigned char>(text[i]),
                                                              static_cast<unsigned char>(text[i + 1]))) *
             scale;
      }
    }
    return w;
  }
  // Draws ASCII `text` with its baseline at y, starting at x.
  void Draw(Canvas& canvas, const std::string& text, float x, float baseline, float size,
            const Color& c) const {
    const float scale = stbtt_ScaleForPixelHeight(&info, size);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Through unsigned char, so that a byte above 127 does not become a negative code point.
      const int cp = static_cast<unsigned char>(text[i]);
      int w = 0;
      int h = 0;
      int xoff = 0;
      int yoff = 0;
      // The fraction of x shifts the glyph inside its bitmap and the whole part places the bitmap:
      // at x = 33.4 the shift is 0.4 and the offset counts from 33. A space has an empty bitmap,
      // so the loops below do nothing for it.
      unsigned char* bitmap = stbtt_GetCodepointBitmapSubpixel(&info, scale, scale, x - std::floor(x), 0.0f,
                                                               cp, &w, &h, &xoff, &yoff);
      for (int gy = 0; gy < h; ++gy) {
        for (int gx = 0; gx < w; ++gx) {
          canvas.Blend(static_cast<int>(std::floor(x)) + xoff + gx, static_cast<int>(baseline) + yoff + gy, c,
                       bitmap[gy * w + gx] / 255.0f);
        }
      }
      // stb_truetype allocates a bitmap for each glyph, and the caller has to free it.
      stbtt_FreeBitmap(bitmap, nullptr);
      int advance = 0;
      int bearing = 0;
      stbtt_GetCodepointHMetrics(&info, cp, &advance, &bearing);
      x += static_cast<float>(advance) * scale;
      if (i + 1 < text.size()) {
        x += static_cast<float>(
                 stbtt_GetCodepointKernAdvance(&info, cp, static_cast<unsigned char>(text[i + 1]))) *
             scale;
      }
    }
  }
};

// A failed load is kept too, so the files are not tried again for each banner.
const Font& TheFont() {
  static const Font font;
  return font;
}

// (x, y) is the top left corner of the body, which is 180 wide. The cabin rises to y - 30 and the
// wheels reach down to y + 53. Later shapes cover earlier ones, so the shadow comes first and the
// wheels last.
void DrawCar(Canvas& c, float x, float y, const Color& body) {
  const Color shade = Mix(body, {0.0f, 0.0f, 0.0f, 1.0f}, 0.35f);
  c.RoundRect(x - 4.0f, y + 34.0f, x + 186.0f, y + 44.0f, 5.0f, {0.0f, 0.0f, 0.0f, 0.35f});  // shadow
  c.RoundRect(x, y, x + 180.0f, y + 36.0f, 12.0f, body);
  c.RoundRect(x + 38.0f, y - 30.0f, x + 132.0f, y + 6.0f, 14.0f, body);
  c.RoundRect(x + 48.0f, y - 23.0f, x + 82.0f, y + 2.0f, 6.0f, {0.70f, 0.85f, 0.95f, 1.0f});
  c.RoundRect(x + 88.0f, y - 23.0f, x + 122.0f, y + 2.0f, 6.0f, {0.70f, 0.85f, 0.95f, 1.0f});
  c.Rect(x + 4.0f, y + 20.0f, x + 176.0f, y + 24.0f, shade);
  c.RoundRect(x + 168.0f, y + 6.0f, x + 180.0f, y + 16.0f, 3.0f, {1.0f, 0.95f, 0.6f, 1.0f});  // lamp
  for (const float wx : {x + 40.0f, x + 142.0f}) {
    c.Circle(wx, y + 36.0f, 17.0f, {0.08f, 0.08f, 0.09f, 1.0f});
    c.Circle(wx, y + 36.0f, 8.0f, {0.72f, 0.74f, 0.78f, 1.0f});
  }
}

}  // namespace

// WriteShippedCatalogue refers to these games by position, so a change of order changes which
// screens show them. The last part of each package names its picture file and must differ between
// games, or one picture would overwrite another.
const std::vector<PromoGame>& ShippedPromoGames() {
  static const std::vector<PromoGame> games = {
      {"Harbour Haulers",
       "Deliver the dockside cargo",
       "com.wrenfold.harbourhaulers",
       {0.96f, 0.62f, 0.34f, 1},
       {0.22f, 0.36f, 0.52f, 1},
       {0.90f, 0.78f, 0.16f, 1}},
      {"Skyline Stunts",
       "Jump the rooftops of Veyra",
       "com.wrenfold.skylinestunts",
       {0.36f, 0.18f, 0.52f, 1},
       {0.95f, 0.45f, 0.50f, 1},
       {0.15f, 0.80f, 0.85f, 1}},
      {"Rally of Rust",
       "Mud, gravel and bent panels",
       "com.orvane.rallyofrust",
       {0.52f, 0.60f, 0.70f, 1},
       {0.55f, 0.40f, 0.25f, 1},
       {0.80f, 0.28f, 0.12f, 1}},
      {"Glacier Drift",
       "Slide across the frozen pass",
       "com.wrenfold.glacierdrift",
       {0.30f, 0.52f, 0.82f, 1},
       {0.90f, 0.96f, 1.00f, 1},
       {0.20f, 0.30f, 0.75f, 1}},
      {"Night Courier",
       "Beat the clock before dawn",
       "com.wrenfold.nightcourier",
       {0.05f, 0.07f, 0.20f, 1},
       {0.25f, 0.18f, 0.40f, 1},
       {0.95f, 0.30f, 0.55f, 1}},
      {"Tiny Tractors",
       "Plough, sow and race the farm",
       "com.orvane.tinytractors",
       {0.32f, 0.60f, 0.86f, 1},
       {0.40f, 0.70f, 0.25f, 1},
       {0.95f, 0.55f, 0.10f, 1}},
  };
  return games;
}

Texture DrawPromoBanner(const PromoGame& game) {
  Canvas c(kBannerWidth, kBannerHeight);
  const float w = static_cast<float>(kBannerWidth);
  const float h = static_cast<float>(kBannerHeight);
  for (int y = 0; y < kBannerHeight; ++y) {
    // Dividing by h - 1 makes the first row exactly the sky colour and the last exactly the ground
    // colour.
    const Color row = Mix(game.sky, game.ground, static_cast<float>(y) / (h - 1.0f));
    for (int x = 0; x < kBannerWidth; ++x) c.Blend(x, y, row, 1.0f);
  }
  // Far hills, then the road with its dashed centre line.
  for (int x = 0; x < kBannerWidth; ++x) {
    // The two waves keep the hilltops between 123 and 177, above the road at 186. The title's
    // length shifts the first wave, so titles of equal length share a skyline.
    const float top = 150.0f - 18.0f * std::sin(static_cast<float>(x) * 0.018f + game.title.size()) -
                      9.0f * std::sin(static_cast<float>(x) * 0.05f);
    c.Rect(static_cast<float>(x), top, static_cast<float>(x) + 1.0f, 190.0f,
           Mix(game.ground, {0.0f, 0.0f, 0.0f, 1.0f}, 0.25f));
  }
  c.Rect(0.0f, 186.0f, w, 246.0f, {0.16f, 0.16f, 0.18f, 1.0f});
  c.Rect(0.0f, 186.0f, w, 190.0f, {0.85f, 0.85f, 0.80f, 1.0f});
  for (int x = 10; x < kBannerWidth; x += 64) {
    c.Rect(static_cast<float>(x), 214.0f, static_cast<float>(x) + 34.0f, 218.0f, {0.95f, 0.90f, 0.55f, 1.0f});
  }
  // At y = 176 the wheels end at 229, inside the road's band of 186 to 246.
  DrawCar(c, 300.0f, 176.0f, game.car);

  const Font& font = TheFont();
  if (font.ok) {
    // Width grows in step with size, so one measurement at 50 is enough. If w were 640, a title
    // 750 wide would shrink to 50 * 600 / 750 = 40. The floor of 1 avoids dividing by zero for an
    // empty title.
    const float size = std::min(50.0f, 50.0f * (w - 40.0f) / std::max(1.0f, font.Width(game.title, 50.0f)));
    // Each text is drawn twice, first dark and slightly offset, to stay readable on any sky.
    font.Draw(c, game.title, 22.0f, 66.0f, size, {0.0f, 0.0f, 0.0f, 0.6f});
    font.Draw(c, game.title, 20.0f, 64.0f, size, {1.0f, 1.0f, 1.0f, 1.0f});
    font.Draw(c, game.tagline, 21.0f, 99.0f, 24.0f, {0.0f, 0.0f, 0.0f, 0.6f});
    font.Draw(c, game.tagline, 20.0f, 98.0f, 24.0f, {1.0f, 1.0f, 1.0f, 0.95f});
    c.RoundRect(20.0f, 120.0f, 148.0f, 152.0f, 10.0f, {0.18f, 0.70f, 0.32f, 1.0f});
    font.Draw(c, "PLAY FREE", 32.0f, 143.0f, 20.0f, {1.0f, 1.0f, 1.0f, 1.0f});
  }
  // A thin frame so that the banner reads as a button on any panel.
  c.Rect(0.0f, 0.0f, w, 3.0f, {1.0f, 1.0f, 1.0f, 0.8f});
  c.Rect(0.0f, h - 3.0f, w, h, {1.0f, 1.0f, 1.0f, 0.8f});
  c.Rect(0.0f, 0.0f, 3.0f, h, {1.0f, 1.0f, 1.0f, 0.8f});
  c.Rect(w - 3.0f, 0.0f, w, h, {1.0f, 1.0f, 1.0f, 0.8f});
  c.t.name = game.package;
  // A member is not moved implicitly on return; without std::move all the pixels would be copied.
  return std::move(c.t);
}

// Returns an empty string on success, otherwise the reason for the first failure reported.
std::string WriteShippedCatalogue(const std::filesystem::path& folder) {
  const std::vector<PromoGame>& games = ShippedPromoGames();
  // Per menu screen (1 main menu, 2 pause, 3 fuel end, 4 rate prompt), the games it rotates through.
  const std::vector<std::vector<int>> screens = {{0, 2, 1}, {1, 0}, {3, 2}, {4, 5}};
  nlohmann::json slots = nlohmann::json::array();
  // The highest screen is listed first and screen 1 last.
  for (std::size_t s = screens.size(); s-- > 0;) {
    // Letters restart for each screen: the main menu gets ias_1a, ias_1b and ias_1c for games 0, 2
    // and 1.
    char slot = 'a';
    for (const int g : screens[s]) {
      const PromoGame& game = games[static_cast<std::size_t>(g)];
      // Must be built as in the picture loop below, or a slot would point to a file that is not
      // written. The first game gives "harbourhaulers.png".
      const std::string picture = game.package.substr(game.package.rfind('.') + 1) + ".png";
      slots.push_back({{"slotid", "ias_" + std::to_string(s + 1) + slot++},
                       {"adurl", "https://play.google.com/store/apps/details?id=" + game.package},
                       {"imgurl", "../img/" + picture + "?1"}});
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(folder / "ad", ec);
  std::filesystem::create_directories(folder / "img", ec);
  if (ec) return "cannot create " + folder.string() + ": " + ec.message();
  {
    std::ofstream out(folder / "ad" / "1.json", std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"slots", slots}}.dump(2) << '\n';
    if (!out) return "cannot write " + (folder / "ad" / "1.json").string();
  }
  // Runs over the games and not the slots, so a game shown on two screens is drawn once. A failure
  // here leaves the JSON and the earlier pictures in place.
  for (const PromoGame& game : games) {
    const std::string picture = game.package.substr(game.package.rfind('.') + 1) + ".png";
    std::string error = WritePng(folder / "img" / picture, DrawPromoBanner(game));
    if (!error.empty()) return error;
  }
  return {};
}

}  // namespace fw::app
