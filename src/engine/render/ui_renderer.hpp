// UiRenderer: draws the UI model (canvases, images with fill levels, texts, button feedback) and
// the frame-statistics overlay with Dear ImGui's draw lists and its OpenGL 3 back end.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ImFont;
struct ImGuiContext;

namespace fw {

class World;
namespace gpu {
class TextureCache;
}

// The game's font: DejaVu Sans from the Debian font package.
inline constexpr const char* kDefaultUiFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class UiRenderer {
 public:
  // Loads the font; one that is missing or unreadable gives way to the built-in one (logged once).
  explicit UiRenderer(const std::filesystem::path& fontFile = kDefaultUiFont);
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  [[nodiscard]] bool usingBuiltInFont() const { return builtInFont_; }

  // Draws every canvas of the world in drawing order over the bound framebuffer (`width` x `height`
  // pixels), then the overlay lines in a box at the top left when there are any.
  void Render(World& world, int width, int height, gpu::TextureCache& textures,
              const std::vector<std::string>& overlay);

 private:
  [[nodiscard]] ImFont* FontFor(float pixels) const;

  ImGuiContext* context_ = nullptr;  // ImGui keeps one current context: ours is made current per use
  std::vector<ImFont*> fonts_;       // by increasing size
  std::vector<float> fontSizes_;
  bool builtInFont_ = false;
  bool backendReady_ = false;
};

}  // namespace fw
