// Window: an SDL2 window with an OpenGL 3.3 core context; turns device events (keys, mouse, touch,
// game controllers, resizing, focus, closing) into the world's input and application state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/math.hpp"

struct SDL_Window;
union SDL_Event;

namespace fw {

class World;

struct WindowOptions {
  std::string title = "Ferrowyn";
  int width = 1280;  // [Units: px] [Limit: >= 1]
  int height = 720;  // [Units: px] [Limit: >= 1]
  bool fullscreen = false;
  bool vsync = true;  // wait for the display's refresh when presenting
};

class Window {
 public:
  // True when there is a display to open a window on: an X or Wayland session, or a video driver
  // named in SDL_VIDEODRIVER (the offscreen one renders without any display).
  [[nodiscard]] static bool DisplayAvailable();
  // The window, or nullptr with the reason in `error` (no display, no OpenGL 3.3 core context).
  [[nodiscard]] static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Takes every pending event: input goes to the world's queue (effective at its next frame),
  // losing focus or being minimised pauses the application, closing asks it to quit.
  void PollEvents(World& world);
  // Handles one event as PollEvents would (tests feed synthetic ones).
  void HandleEvent(World& world, const SDL_Event& event);
  void SwapBuffers();
  // Sleeps until an event arrives or `milliseconds` pass (a paused game has nothing to draw).
  void WaitForEvents(int milliseconds);

  // [Units: px] The drawable area; 0 x 0 while minimised or shrunk to nothing.
  [[nodiscard]] Vector2 drawableSize() const;
  [[nodiscard]] bool CanDraw() const;
  void SetFullscreen(bool on);
  [[nodiscard]] bool fullscreen() const { return fullscreen_; }
  [[nodiscard]] bool vsync() const { return vsync_; }
  [[nodiscard]] bool statsOverlay() const { return statsOverlay_; }
  void SetStatsOverlay(bool on) { statsOverlay_ = on; }
  [[nodiscard]] bool minimized() const { return minimized_; }
  [[nodiscard]] SDL_Window* handle() const { return window_; }
  [[nodiscard]] void* glContext() const { return context_; }

 private:
  Window() = default;
  void UpdateFocus(World& world);
  [[nodiscard]] Vector2 ToPointer(float windowX, float windowY) const;

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool fullscreen_ = false;
  bool vsync_ = false;
  bool statsOverlay_ = false;
  bool minimized_ = false;
  bool hasFocus_ = true;
  void* controller_ = nullptr;  // the game controller in use
  int controllerId_ = -1;
  std::int64_t finger_ = -1;  // the touch that is the pointer, -1 for none
};

}  // namespace fw
