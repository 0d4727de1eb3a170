// Play scripts: a small text timeline of taps on named buttons and key presses that replays a
// flow of the game, one step per line ("12.5 tap Pause", "20 key Escape").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.hpp"

namespace fw::app {

// Line syntax: SECONDS VERB [ARGUMENT], '#' starts a comment, blank lines are skipped.
//   tap NAME         presses and releases the pointer on the centre of the shown button NAME
//   key KEY          presses KEY for one frame (Escape is the phone's back key)
//   down KEY / up KEY  holds / releases KEY
//   cash N           adds N km to the distance driven (the game's update_cash)
//   autopilot on|off lets the autopilot drive the player's car, or stops it
//   drive NAME       the autopilot drives the player's car over the roads to the scene object NAME
//                    (a boost pad, the lake) and on through it, then stops
// SECONDS count from the start of the run on the real (unscaled) clock, so that steps still come
// while the game is paused.
enum class ScriptVerb : std::uint8_t { Tap, Key, KeyDown, KeyUp, Cash, Autopilot, Drive };

struct ScriptStep {
  double seconds = 0.0;  // [Units: s] [Limit: 0..kMaxScriptSeconds]
  ScriptVerb verb = ScriptVerb::Tap;
  std::string target;  // button name for Tap, object name for Drive
  KeyCode key = KeyCode::None;
  int amount = 0;  // Cash: kilometres; Autopilot: 1 on, 0 off
  int line = 0;    // 1-based line of the script
};

inline constexpr double kMaxScriptSeconds = 1.0e6;
inline constexpr std::size_t kMaxScriptBytes = std::size_t{1} << 20U;
inline constexpr std::size_t kMaxButtonName = 64;

struct PlayScript {
  std::vector<ScriptStep> steps;  // in time order; steps of one time keep their order
};

// A script, or one line saying what is wrong and where ("line 3: unknown key \"Esc\"").
struct ScriptParseResult {
  std::optional<PlayScript> script;
  std::string error;
  [[nodiscard]] bool ok() const { return script.has_value(); }
};

// Never throws, whatever the bytes.
[[nodiscard]] ScriptParseResult ParsePlayScript(std::string_view text);

// Key names: Escape (or Back), Space, Return, Tab, Backspace, LeftShift, LeftControl, Up, Down,
// Left, Right (or UpArrow, ...), A-Z, 0-9, F1-F12. Case-sensitive.
[[nodiscard]] std::optional<KeyCode> KeyFromName(std::string_view name);
[[nodiscard]] std::string KeyName(KeyCode key);
[[nodiscard]] std::string_view VerbName(ScriptVerb verb);

}  // namespace fw::app
