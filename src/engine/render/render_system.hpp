// RenderSystem: the world's window. Once a window is open it keeps the screen size and camera
// aspect current, draws the scene and the UI at the rendering point of every frame, presents it,
// takes screenshots and shows the frame statistics (F3).
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/window.hpp"
#include "platform/texture.hpp"
#include "platform/world.hpp"

namespace fw {

class SceneRenderer;
class UiRenderer;

// What the statistics overlay shows and the long runs check. [Units: ms]
struct FrameTimes {
  double frameMs = 0.0;        // wall time from one presented frame to the next
  double renderMs = 0.0;       // drawing scene and UI, until the GL has finished (when measured)
  double gameMs = 0.0;         // the rest of the frame: game code, physics, audio
  double uiMs = 0.0;           // drawing the UI (until finished when measured)
  double swapMs = 0.0;         // presenting the frame to the window
  double glThreadCpuMs = 0.0;  // this thread's CPU time in drawing and presenting (no waiting)
};

class RenderSystem final : public WorldSystem {
 public:
  explicit RenderSystem(World& world);
  ~RenderSystem() override;

  // Opens the window and the renderers. False (with the reason logged) when there is no display,
  // no GL 3.3 context, or the renderers cannot start; the world then runs headless.
  bool OpenWindow(const WindowOptions& options);
  [[nodiscard]] Window* window() const { return window_.get(); }
  [[nodiscard]] bool hasWindow() const { return window_ != nullptr; }
  [[nodiscard]] SceneRenderer* scene() const { return scene_.get(); }
  [[nodiscard]] UiRenderer* ui() const { return ui_.get(); }

  // Device events into the world's input; the host calls it before each World::Step so that the
  // frame sees them.
  void PollEvents();

  // Saves the next drawn frame as a PNG (the folder is made if missing).
  void RequestScreenshot(std::filesystem::path file);
  // Keeps the pixels of the next drawn frame (rows from the top) for capture().
  void CaptureNextFrame() { captureNext_ = true; }
  // The last captured frame; invalid before the first.
  [[nodiscard]] const Texture& capture() const { return capture_; }
  // Wait for the GL to finish each frame so that renderMs is the true cost (benchmarks, overlay).
  bool measureGpu = false;

  [[nodiscard]] const FrameTimes& lastFrame() const { return last_; }
  // GL errors seen since the window opened.
  [[nodiscard]] std::int64_t glErrors() const { return glErrors_; }
  [[nodiscard]] std::int64_t framesDrawn() const { return framesDrawn_; }
  // Lines for the overlay; the host adds its own (traffic figures) through this.
  std::vector<std::string> overlayExtra;

  void OnInput() override;
  void OnRender() override;
  void OnFrameEnd() override;

 private:
  void CheckGlErrors();
  std::vector<std::string> OverlayLines() const;

  World& world_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<SceneRenderer> scene_;
  std::unique_ptr<UiRenderer> ui_;
  std::deque<std::filesystem::path> screenshots_;
  FrameTimes last_;
  std::int64_t glErrors_ = 0;
  std::int64_t framesDrawn_ = 0;
  double lastPresent_ = -1.0;
  double renderStart_ = 0.0;
  bool drewThisFrame_ = false;
  bool captureNext_ = false;
  void* lastFrameFence_ = nullptr;  // GLsync of the last presented frame
  Texture capture_;
  std::int64_t lastErrorCode_ = 0;
};

}  // namespace fw
