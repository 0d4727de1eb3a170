// Fuzz target: any text as a play script. An accepted script is in time order within its limits,
// and written back out it parses to the same steps.
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/play_script.hpp"
#include "fuzz_check.hpp"

namespace {

using fw::app::ScriptStep;
using fw::app::ScriptVerb;

// Writes one step in the script syntax that ParsePlayScript reads. The plain {} of fmt prints the
// shortest digits that read back to the same floating-point value, so the time survives the trip
// and Same can compare it exactly.
std::string Line(const ScriptStep& s) {
  switch (s.verb) {
    case ScriptVerb::Tap:
      return fmt::format("{} tap {}\n", s.seconds, s.target);
    case ScriptVerb::Key:
    case ScriptVerb::KeyDown:
    case ScriptVerb::KeyUp:
      return fmt::format("{} {} {}\n", s.seconds, fw::app::VerbName(s.verb), fw::app::KeyName(s.key));
    case ScriptVerb::Cash:
      return fmt::format("{} cash {}\n", s.seconds, s.amount);
    case ScriptVerb::Autopilot:
      // Any amount but 0 is written as "on", so the round trip holds only while the parser gives
      // every "on" the same amount.
      return fmt::format("{} autopilot {}\n", s.seconds, s.amount != 0 ? "on" : "off");
    case ScriptVerb::Drive:
      return fmt::format("{} drive {}\n", s.seconds, s.target);
  }
  return {};
}

// The line field is not compared: the written script has one line for each step, so a step can sit
// on another line than in the input.
bool Same(const ScriptStep& a, const ScriptStep& b) {
  return a.seconds == b.seconds && a.verb == b.verb && a.target == b.target && a.key == b.key &&
         a.amount == b.amount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const fw::app::ScriptParseResult parsed = fw::app::ParsePlayScript(text);
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error.empty());
    return 0;
  }
  const auto& steps = parsed.script->steps;
  std::string written;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const ScriptStep& s = steps[i];
    FUZZ_CHECK(s.seconds >= 0.0 && s.seconds <= fw::app::kMaxScriptSeconds);
    // Equal times are allowed, as two steps may fall at the same moment.
    FUZZ_CHECK(i == 0 || steps[i - 1].seconds <= s.seconds);
    FUZZ_CHECK(s.line >= 1);
    if (s.verb == ScriptVerb::Tap || s.verb == ScriptVerb::Drive)
      FUZZ_CHECK(!s.target.empty() && s.target.size() <= fw::app::kMaxButtonName);
    if (s.verb == ScriptVerb::Key || s.verb == ScriptVerb::KeyDown || s.verb == ScriptVerb::KeyUp)
      FUZZ_CHECK(s.key != fw::KeyCode::None);
    written += Line(s);
  }
  const fw::app::ScriptParseResult again = fw::app::ParsePlayScript(written);
  // The count is checked first because the loop below indexes both lists with the same i.
  FUZZ_CHECK(again.ok() && again.script->steps.size() == steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) FUZZ_CHECK(Same(again.script->steps[i], steps[i]));
  return 0;
}
