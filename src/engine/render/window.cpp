// Window: SDL2 set-up, the GL context and the translation of device events into engine input.
#include "engine/render/window.hpp"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <optional>

#include "engine/render/gl.hpp"
#include "platform/input.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

// A variable set to the empty string counts as unset, so DISPLAY="" gives false just as a missing
// DISPLAY does.
bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Works on scancodes, that is on key positions, so the user's keyboard layout plays no part. The
// three range checks add an offset to the first engine code, so KeyCode must list its letters,
// digits 1 to 9 and function keys in the same unbroken order as SDL: SDL_SCANCODE_D lies 3 past A
// and gives KeyCode::A + 3. Keys without a counterpart give nullopt, and HandleEvent drops them.
std::optional<KeyCode> KeyOf(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (s - SDL_SCANCODE_A));
  // SDL numbers 0 after 9 rather than before 1, so 0 falls outside this run and has its own case
  // in the switch.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_0:
      return KeyCode::Alpha0;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK:  // the phone's back key
      return KeyCode::Escape;
    case SDL_SCANCODE_SPACE:
      return KeyCode::Space;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return KeyCode::Return;
    case SDL_SCANCODE_TAB:
      return KeyCode::Tab;
    case SDL_SCANCODE_BACKSPACE:
      return KeyCode::Backspace;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
      return KeyCode::LeftShift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      return KeyCode::LeftControl;
    case SDL_SCANCODE_UP:
      return KeyCode::UpArrow;
    case SDL_SCANCODE_DOWN:
      return KeyCode::DownArrow;
    case SDL_SCANCODE_LEFT:
      return KeyCode::LeftArrow;
    case SDL_SCANCODE_RIGHT:
      return KeyCode::RightArrow;
    default:
      return std::nullopt;
  }
}

std::optional<GamepadAxis> AxisOf(std::uint8_t axis) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX:
      return GamepadAxis::LeftX;
    case SDL_CONTROLLER_AXIS_LEFTY:
      return GamepadAxis::LeftY;
    case SDL_CONTROLLER_AXIS_RIGHTX:
      return GamepadAxis::RightX;
    case SDL_CONTROLLER_AXIS_RIGHTY:
      return GamepadAxis::RightY;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
      return GamepadAxis::LeftTrigger;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
      return GamepadAxis::RightTrigger;
    default:
      return std::nullopt;
  }
}

// SDL's A, B, X and Y follow the Xbox layout, so A is the bottom button and becomes South. Buttons
// not listed, such as the stick clicks, give nullopt and queue nothing.
std::optional<GamepadButton> ButtonOf(std::uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return GamepadButton::South;
    case SDL_CONTROLLER_BUTTON_B:
      return GamepadButton::East;
    case SDL_CONTROLLER_BUTTON_X:
      return GamepadButton::West;
    case SDL_CONTROLLER_BUTTON_Y:
      return GamepadButton::North;
    case SDL_CONTROLLER_BUTTON_BACK:
      return GamepadButton::Back;
    case SDL_CONTROLLER_BUTTON_START:
      return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return GamepadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return GamepadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return GamepadButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return GamepadButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return GamepadButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return GamepadButton::DPadRight;
    default:
      return std::nullopt;
  }
}

// Stick values: -1..1 with up positive (SDL counts down as positive); triggers 0..1.
float AxisValue(GamepadAxis axis, std::int16_t raw) {
  // The raw range is lopsided, so each side has its own divisor: -32768 gives exactly -1 and 32767
  // exactly 1. A single divisor would leave one end short of 1 or push the other past it.
  const float v = raw < 0 ? static_cast<float>(raw) / 32768.0f : static_cast<float>(raw) / 32767.0f;
  return axis == GamepadAxis::LeftY || axis == GamepadAxis::RightY ? -v : v;
}

}  // namespace

// Looks at the environment alone and connects to nothing, so starting the video system in Open can
// still fail after this returns true.
bool Window::DisplayAvailable() { return Set("SDL_VIDEODRIVER") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
  if (!DisplayAvailable()) {
    error = "no display (neither DISPLAY nor WAYLAND_DISPLAY nor SDL_VIDEODRIVER is set)";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("the video system does not start: ") + SDL_GetError();
    return nullptr;
  }
  // Controllers are welcome but not needed.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    Log::Info("No game controller support: {}", SDL_GetError());
  // The attributes have to be set before the window is created, because SDL uses them to choose
  // the window's pixel format and, later, the context.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  // The constructor is private, so std::make_unique cannot call it.
  std::unique_ptr<Window> w(new Window());
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // A width or height of 0 or less is raised to 1.
  w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                std::max(1, options.width), std::max(1, options.height), flags);
  if (w->window_ == nullptr) {
    error = std::string("the window cannot be created: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  w->fullscreen_ = options.fullscreen;
  w->context_ = SDL_GL_CreateContext(w->window_);
  if (w->context_ == nullptr) {
    error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    return nullptr;  // the destructor closes the window
  }
  int major = 0;
  int minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // The driver may hand out another version than the one asked for, so the real one is checked.
  // Major and minor are joined into one number: 4.1 gives 41 and passes, 3.2 gives 32 and is
  // refused.
  if (major * 10 + minor < 33) {
    error = "no OpenGL 3.3 core context (the driver gives " + std::to_string(major) + "." +
            std::to_string(minor) + ")";
    return nullptr;
  }
  // Adaptive sync where the driver has it, else plain vsync; some drivers offer neither.
  w->vsync_ = options.vsync && (SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0);
  // The starting interval is up to the driver, so turning vsync off takes a call of its own.
  if (!options.vsync) SDL_GL_SetSwapInterval(0);
  if (options.vsync && !w->vsync_) Log::Info("The display does not offer vsync; frames are not paced");
  Log::Info("Window {} x {}: {} ({})", options.width, options.height,
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
            reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  return w;
}

// Goes from the dependent to what it depends on: the controller before its subsystem, the context
// before its window, and the video system last. The null checks let it run on a window that Open
// gave up on halfway.
Window::~Window() {
  if (controller_ != nullptr) SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
  if (context_ != nullptr) SDL_GL_DeleteContext(context_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// In drawable pixels, which can outnumber the window's own units on a high-density screen. A
// minimised window reports 0 x 0 whatever SDL would say, and that is what makes CanDraw false for
// it.
Vector2 Window::drawableSize() const {
  if (minimized_) return {0.0f, 0.0f};
  int w = 0;
  int h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return {static_cast<float>(std::max(0, w)), static_cast<float>(std::max(0, h))};
}

bool Window::CanDraw() const {
  const Vector2 size = drawableSize();
  return size.x >= 1.0f && size.y >= 1.0f;
}

void Window::SwapBuffers() { SDL_GL_SwapWindow(window_); }

// With a null event SDL leaves the arriving event in the queue, so the next PollEvents still gets
// it. Negative times become 0, since SDL takes -1 as waiting without limit.
void Window::WaitForEvents(int milliseconds) { SDL_WaitEventTimeout(nullptr, std::max(0, milliseconds)); }

// fullscreen_ changes only after SDL has accepted the switch, so on failure fullscreen() still
// tells the old mode.
void Window::SetFullscreen(bool on) {
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    Log::Error("Fullscreen cannot be switched {}: {}", on ? "on" : "off", SDL_GetError());
    return;
  }
  fullscreen_ = on;
}

// For a window of 800 x 600 points with 1600 x 1200 pixels both factors are 2, so the point (100,
// 50) becomes (200, 1200 - 100) = (200, 1100). While minimised the drawable size is 0 x 0 and the
// result is (0, 0).
Vector2 Window::ToPointer(float windowX, float windowY) const {
  // Window points to drawable pixels (they differ on high-density screens), origin at the bottom.
  int ww = 1;
  int wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  const Vector2 size = drawableSize();
  const float sx = ww > 0 ? size.x / static_cast<float>(ww) : 1.0f;
  const float sy = wh > 0 ? size.y / static_cast<float>(wh) : 1.0f;
  return {windowX * sx, size.y - windowY * sy};
}

// Focus and pause are told apart: a minimised window that still has the focus is reported as
// focused and paused. Call this after each change of hasFocus_ or minimized_, or the application
// keeps the old state.
void Window::UpdateFocus(World& world) {
  const bool active = hasFocus_ && !minimized_;
  world.application.focused = hasFocus_;
  world.application.paused = !active;
}

void Window::PollEvents(World& world) {
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) HandleEvent(world, e);
}

void Window::HandleEvent(World& world, const SDL_Event& e) {
  InputState& input = world.input;
  switch (e.type) {
    case SDL_QUIT:
      world.application.Quit();
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        // Closing the last window usually makes SDL send SDL_QUIT as well, so one click on the
        // close button can ask for Quit twice.
        case SDL_WINDOWEVENT_CLOSE:
          world.application.Quit();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          hasFocus_ = false;
          UpdateFocus(world);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          hasFocus_ = true;
          UpdateFocus(world);
          break;
        // A hidden window is treated as a minimised one: the application pauses and drawableSize
        // gives 0 x 0.
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          minimized_ = true;
          UpdateFocus(world);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
          minimized_ = false;
          UpdateFocus(world);
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The system repeats a held key; dropping the repeats leaves one key down for each press.
      if (e.key.repeat != 0) break;
      const bool down = e.type == SDL_KEYDOWN;
      if (const auto key = KeyOf(e.key.keysym.scancode)) {
        if (down) {
          input.QueueKeyDown(*key);
        } else {
          input.QueueKeyUp(*key);
        }
      }
      break;
    }
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // touches arrive as finger events
      input.QueuePointerMove(ToPointer(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // SDL also makes mouse events out of touches. Without this check one tap would queue two
      // presses, here and in the finger case. Buttons other than the left one are ignored.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      const Vector2 p = ToPointer(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      if (e.type == SDL_MOUSEBUTTONDOWN) {
        input.QueuePointerDown(p);
      } else {
        input.QueuePointerUp(p);
      }
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // The engine has one pointer: the first finger down is it until it lifts.
      if (e.type == SDL_FINGERDOWN && finger_ < 0) finger_ = static_cast<std::int64_t>(e.tfinger.fingerId);
      // If finger 5 goes down and then finger 6, finger_ stays 5 and all events of 6 end here.
      // When 5 lifts, a finger still resting on the screen does not take over, because only a new
      // touch can claim the pointer.
      if (static_cast<std::int64_t>(e.tfinger.fingerId) != finger_) break;
      const Vector2 size = drawableSize();
      // SDL gives touches as fractions of the window from its top left corner. On a drawable of
      // 1000 x 2000 the touch (0.25, 0.1) becomes (250, 1800), measured from the bottom as in
      // ToPointer.
      const Vector2 p{e.tfinger.x * size.x, (1.0f - e.tfinger.y) * size.y};
      if (e.type == SDL_FINGERDOWN) {
        input.QueuePointerDown(p);
      } else if (e.type == SDL_FINGERUP) {
        input.QueuePointerUp(p);
        finger_ = -1;
      } else {
        input.QueuePointerMove(p);
      }
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      if (controller_ == nullptr) {
        // The added event carries a device index, but the removed event carries an instance id, so
        // the id is looked up now and kept for that comparison. If opening fails, controller_
        // stays null and the next pad to arrive is tried.
        controller_ = SDL_GameControllerOpen(e.cdevice.which);
        if (controller_ != nullptr) {
          controllerId_ = SDL_JoystickInstanceID(
              SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(controller_)));
          Log::Info("Game controller: {}",
                    SDL_GameControllerName(static_cast<SDL_GameController*>(controller_)));
        }
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      if (controller_ != nullptr && e.cdevice.which == controllerId_) {
        SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
        controller_ = nullptr;
        controllerId_ = -1;
        // A pad pulled out mid-turn must not keep steering.
        for (int a = 0; a < static_cast<int>(GamepadAxis::Count); ++a)
          input.QueueAxis(static_cast<GamepadAxis>(a), 0.0f);
        // Releases are queued for all buttons, pressed or not. Both loops count from 0 to Count,
        // so the two enums must number their values from 0 without gaps.
        for (int b = 0; b < static_cast<int>(GamepadButton::Count); ++b)
          input.QueueButtonUp(static_cast<GamepadButton>(b));
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
      // No check of the sender is needed: SDL sends these events for opened controllers, and a
      // second one is not opened while the first is in use.
      if (const auto axis = AxisOf(e.caxis.axis)) input.QueueAxis(*axis, AxisValue(*axis, e.caxis.value));
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
      if (const auto button = ButtonOf(e.cbutton.button)) {
        if (down) {
          input.QueueButtonDown(*button);
        } else {
          input.QueueButtonUp(*button);
        }
        // The pad's back button is the back key, as on a phone.
        if (*button == GamepadButton::Back) {
          // One press of Back queues both the pad button and Escape. The release is mirrored too,
          // or Escape would stay held.
          if (down) {
            input.QueueKeyDown(KeyCode::Escape);
          } else {
            input.QueueKeyUp(KeyCode::Escape);
          }
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace fw
