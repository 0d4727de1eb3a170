// UiRenderer: the UI model turned into ImGui draw-list primitives, in the model's drawing order.
#include "engine/render/ui_renderer.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/render/gl.hpp"
#include "engine/render/gpu_cache.hpp"
#include "platform/button.hpp"
#include "platform/canvas.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "platform/ui_system.hpp"
#include "platform/world.hpp"

// The back end ships in the same static library as ImGui itself.
bool ImGui_ImplOpenGL3_Init(const char* glsl_version);
void ImGui_ImplOpenGL3_Shutdown();
void ImGui_ImplOpenGL3_NewFrame();
void ImGui_ImplOpenGL3_RenderDrawData(ImDrawData* draw_data);

namespace fw {

namespace {

// Latin-1, punctuation (dashes, quotes, ellipsis) and currency signs.
constexpr std::array<ImWchar, 7> kGlyphRanges{0x0020, 0x00FF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0};
constexpr std::array<float, 3> kFontSizes{16.0f, 30.0f, 56.0f};

// The file's bytes when they look like a TrueType or OpenType font; empty otherwise.
std::vector<char> ReadFont(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 64 || bytes.size() > (64U << 20U)) return {};
  const std::uint32_t tag = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 24U) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 16U) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 8U) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3]));
  if (tag != 0x00010000U && tag != 0x74727565U /* true */ && tag != 0x4F54544FU /* OTTO */) return {};
  return bytes;
}

ImU32 ToImColor(const Color& c, float dim = 1.0f) {
  const auto channel = [](float v) { return static_cast<int>(std::lround(Clamp01(v) * 255.0f)); };
  return IM_COL32(channel(c.r * dim), channel(c.g * dim), channel(c.b * dim), channel(c.a));
}

// Screen rectangles have their origin at the bottom-left; ImGui's at the top-left.
struct Box {
  ImVec2 min;  // top-left
  ImVec2 max;  // bottom-right
};

Box ToBox(const Rect& r, float screenHeight) {
  return {{r.x, screenHeight - (r.y + r.height)}, {r.x + r.width, screenHeight - r.y}};
}

// Texture coordinates of the picture's corners: u0 left, u1 right, v0 bottom, v1 top.
struct UvRect {
  float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
};

UvRect UvOf(const Image& image) {
  if (!image.sprite || !image.sprite->texture || !image.sprite->texture->valid()) return {};
  const Texture& t = *image.sprite->texture;
  const Rect& r = image.sprite->rect;
  const auto w = static_cast<float>(t.width);
  const auto h = static_cast<float>(t.height);
  return {r.x / w, r.y / h, (r.x + r.width) / w, (r.y + r.height) / h};
}

TexturePtr TextureOf(const Image& image) {
  if (image.sprite) return image.sprite->texture;
  return image.texture;
}

// Point of the rectangle (and its texture coordinate) at normalised (s, t) from the bottom-left.
struct Corner {
  ImVec2 pos;
  ImVec2 uv;
};

Corner At(const Box& box, const UvRect& uv, float s, float t) {
  return {{box.min.x + (box.max.x - box.min.x) * s, box.max.y - (box.max.y - box.min.y) * t},
          {uv.u0 + (uv.u1 - uv.u0) * s, uv.v0 + (uv.v1 - uv.v0) * t}};
}

void Quad(ImDrawList& dl, const Box& box, const UvRect& uv, float s0, float t0, float s1, float t1,
          ImU32 col) {
  const Corner a = At(box, uv, s0, t1);  // top-left
  const Corner b = At(box, uv, s1, t0);  // bottom-right
  dl.PrimReserve(6, 4);
  dl.PrimRectUV(a.pos, b.pos, a.uv, b.uv, col);
}

// A pie of the rectangle: from the fill origin round by `amount` of a turn.
void Radial(ImDrawList& dl, const Box& box, const UvRect& uv, int origin, bool clockwise, float amount,
            ImU32 col) {
  // Start angle (radians, counter-clockwise from +x in bottom-up space): bottom, right, top, left.
  constexpr std::array<float, 4> kStart{-kPi / 2.0f, 0.0f, kPi / 2.0f, kPi};
  const float start = kStart[static_cast<std::size_t>(std::clamp(origin, 0, 3))];
  const float sweep = 2.0f * kPi * amount * (clockwise ? -1.0f : 1.0f);
  const int segments = std::max(3, static_cast<int>(std::ceil(amount * 64.0f)));
  // Points on the rectangle's edge in the direction of each angle (a square pie stretched to fit).
  const auto edge = [&](float angle) {
    const float cx = std::cos(angle);
    const float cy = std::sin(angle);
    const float k = 0.5f / std::max(std::fabs(cx), std::fabs(cy));
    return At(box, uv, 0.5f + cx * k, 0.5f + cy * k);
  };
  const Corner centre = At(box, uv, 0.5f, 0.5f);
  dl.PrimReserve(segments * 3, segments + 2);
  const auto base = static_cast<ImDrawIdx>(dl._VtxCurrentIdx);
  dl.PrimWriteVtx(centre.pos, centre.uv, col);
  for (int i = 0; i <= segments; ++i) {
    const Corner c = edge(start + sweep * static_cast<float>(i) / static_cast<float>(segments));
    dl.PrimWriteVtx(c.pos, c.uv, col);
  }
  for (int i = 0; i < segments; ++i) {
    dl.PrimWriteIdx(base);
    dl.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1 + i));
    dl.PrimWriteIdx(static_cast<ImDrawIdx>(base + 2 + i));
  }
}

// Darker while the pointer holds the button the image belongs to, as a pressed key would look.
float PressDim(const Image& image, const World& world) {
  const auto* ui = world.FindSystem<UISystem>();
  const Button* pressed = ui == nullptr ? nullptr : ui->pressedButton();
  if (pressed == nullptr) return 1.0f;
  if (!pressed->IsInteractable()) return 1.0f;
  return &pressed->gameObject() == &image.gameObject() ? 0.78f : 1.0f;
}

void DrawImage(ImDrawList& dl, const Image& image, float screenHeight, gpu::TextureCache& textures,
               float dim) {
  if (image.color.a <= 0.0f) return;
  const Rect rect = image.DrawnRect();
  if (rect.width <= 0.0f || rect.height <= 0.0f) return;
  const Box box = ToBox(rect, screenHeight);
  const TexturePtr texture = TextureOf(image);
  const GLuint id = textures.Get(texture);
  const UvRect uv = UvOf(image);
  const ImU32 col = ToImColor(image.color, dim);
  // ImGui carries the GL texture name in its pointer-sized texture id.
  dl.PushTextureID(
      reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)));  // NOLINT(performance-no-int-to-ptr)
  const float amount = image.fillAmount();
  if (image.type != ImageType::Filled) {
    Quad(dl, box, uv, 0.0f, 0.0f, 1.0f, 1.0f, col);
  } else if (amount > 0.0f) {
    const bool fromEnd = image.fillOrigin == 1;
    switch (image.fillMethod) {
      case FillMethod::Horizontal:
        Quad(dl, box, uv, fromEnd ? 1.0f - amount : 0.0f, 0.0f, fromEnd ? 1.0f : amount, 1.0f, col);
        break;
      case FillMethod::Vertical:
        Quad(dl, box, uv, 0.0f, fromEnd ? 1.0f - amount : 0.0f, 1.0f, fromEnd ? 1.0f : amount, col);
        break;
      case FillMethod::Radial360:
        if (amount >= 1.0f) {
          Quad(dl, box, uv, 0.0f, 0.0f, 1.0f, 1.0f, col);
        } else {
          Radial(dl, box, uv, image.fillOrigin, image.fillClockwise, amount, col);
        }
        break;
    }
  }
  dl.PopTextureID();
}

// Splits the text into lines that fit `width` pixels (words wrap; explicit breaks are kept).
std::vector<std::pair<const char*, const char*>> Lines(ImFont& font, float size, const std::string& text,
                                                       float width) {
  std::vector<std::pair<const char*, const char*>> lines;
  const char* s = text.data();
  const char* end = s + text.size();
  while (s < end) {
    const char* stop = width > 0.0f ? font.CalcWordWrapPositionA(size / font.FontSize, s, end, width) : end;
    const char* newline = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
    if (newline != nullptr && newline < stop) stop = newline;
    if (stop == s) stop = s + 1;  // a single glyph wider than the box still shows
    const char* lineEnd = stop;
    while (lineEnd > s && (lineEnd[-1] == ' ' || lineEnd[-1] == '\n')) --lineEnd;
    lines.emplace_back(s, lineEnd);
    s = stop;
    while (s < end && (*s == ' ' || *s == '\n')) {
      if (*s == '\n') {
        ++s;
        break;
      }
      ++s;
    }
  }
  return lines;
}

void DrawText(ImDrawList& dl, ImFont& font, const Text& text, float screenHeight) {
  if (text.text.empty() || text.color.a <= 0.0f) return;
  const Canvas* canvas = text.canvas();
  const float scale = canvas != nullptr ? canvas->scaleFactor() : 1.0f;
  const float size = static_cast<float>(std::max(1, text.fontSize)) * scale;
  const Rect rect = text.screenRect();
  const Box box = ToBox(rect, screenHeight);
  const auto lines = Lines(font, size, text.text, rect.width);
  const float lineHeight = size;
  const float blockHeight = lineHeight * static_cast<float>(lines.size());
  const int anchor = static_cast<int>(text.alignment);
  const int column = anchor % 3;  // left, centre, right
  const int row = anchor / 3;     // upper, middle, lower
  float y = box.min.y;
  if (row == 1) y = (box.min.y + box.max.y - blockHeight) * 0.5f;
  if (row == 2) y = box.max.y - blockHeight;
  const ImU32 col = ToImColor(text.color);
  for (const auto& [begin, end] : lines) {
    const float w = font.CalcTextSizeA(size, 1e9f, 0.0f, begin, end).x;
    float x = box.min.x;
    if (column == 1) x = (box.min.x + box.max.x - w) * 0.5f;
    if (column == 2) x = box.max.x - w;
    dl.AddText(&font, size, {std::round(x), std::round(y)}, col, begin, end);
    y += lineHeight;
  }
}

}  // namespace

UiRenderer::UiRenderer(const std::filesystem::path& fontFile) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);  // creating keeps an earlier context current
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  std::vector<char> bytes = ReadFont(fontFile);
  if (!bytes.empty()) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes stay ours, the atlas only reads them
    config.OversampleH = 2;
    for (const float size : kFontSizes) {
      fonts_.push_back(io.Fonts->AddFontFromMemoryTTF(bytes.data(), static_cast<int>(bytes.size()), size,
                                                      &config, kGlyphRanges.data()));
      fontSizes_.push_back(size);
    }
    if (!io.Fonts->Build()) {
      fonts_.clear();
      fontSizes_.clear();
      io.Fonts->Clear();
    }
    // The atlas has its pixels now; the font bytes are not read again.
  }
  if (fonts_.empty()) {
    Log::Error("The UI font {} cannot be loaded; using the built-in font", fontFile.string());
    builtInFont_ = true;
    fonts_.push_back(io.Fonts->AddFontDefault());
    fontSizes_.push_back(13.0f);
    io.Fonts->Build();
  }
  ImGui::StyleColorsDark();
  ImGui::GetStyle().WindowRounding = 4.0f;
  backendReady_ = ImGui_ImplOpenGL3_Init("#version 330 core");
  if (!backendReady_) Log::Error("The UI cannot draw: ImGui's OpenGL back end does not start");
  // The back end builds its font texture on its first frame; the pixels must still be in the atlas.
}

UiRenderer::~UiRenderer() {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  if (backendReady_) ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(context_);
  if (previous != context_) ImGui::SetCurrentContext(previous);
}

ImFont* UiRenderer::FontFor(float pixels) const {
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fontSizes_[i] >= pixels * 0.9f) return fonts_[i];
  }
  return fonts_.back();
}

void UiRenderer::Render(World& world, int width, int height, gpu::TextureCache& textures,
                        const std::vector<std::string>& overlay) {
  if (!backendReady_ || width < 1 || height < 1) return;
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
  io.DeltaTime = std::max(1e-4f, world.time.unscaledDeltaTime);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  const auto screenHeight = static_cast<float>(height);
  if (const auto* ui = world.FindSystem<UISystem>()) {
    for (const Graphic* g : ui->DrawList()) {
      if (const auto* image = dynamic_cast<const Image*>(g)) {
        DrawImage(dl, *image, screenHeight, textures, PressDim(*image, world));
      } else if (const auto* text = dynamic_cast<const Text*>(g)) {
        const Canvas* canvas = text->canvas();
        const float px =
            static_cast<float>(text->fontSize) * (canvas != nullptr ? canvas->scaleFactor() : 1.0f);
        DrawText(dl, *FontFor(px), *text, screenHeight);
      }
    }
  }
  if (!overlay.empty()) {
    ImGui::SetNextWindowPos({8.0f, 8.0f});
    ImGui::SetNextWindowBgAlpha(0.6f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::PushFont(fonts_.front());
    if (ImGui::Begin("Frame statistics", nullptr, flags)) {
      for (const std::string& line : overlay) ImGui::TextUnformatted(line.c_str());
    }
    ImGui::End();
    ImGui::PopFont();
  }
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace fw
