// The play script parser.
#include "app/play_script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace fw::app {

namespace {

// Turns a script's text into time-ordered steps, and translates key names both ways.
// ParsePlayScript cuts the text into lines, drops comments and hands what is left to ParseLine,
// then sorts the steps at the end. The first bad line ends the parse with its number and no
// script. ParseLine eats its line word by word through NextWord, and script text quoted in an
// error passes through Printable first.
struct NamedKey {
  std::string_view name;
  KeyCode key;
};

// Order matters for keys with several names: KeyName returns the first match, so Escape is named
// "Escape" and not "Back" or "Esc", and the arrows get their short names. KeyFromName accepts them
// all.
constexpr std::array<NamedKey, 18> kNamedKeys = {{
    {"Escape", KeyCode::Escape},
    {"Back", KeyCode::Escape},
    {"Space", KeyCode::Space},
    {"Return", KeyCode::Return},
    {"Tab", KeyCode::Tab},
    {"Backspace", KeyCode::Backspace},
    {"LeftShift", KeyCode::LeftShift},
    {"LeftControl", KeyCode::LeftControl},
    {"Up", KeyCode::UpArrow},
    {"Down", KeyCode::DownArrow},
    {"Left", KeyCode::LeftArrow},
    {"Right", KeyCode::RightArrow},
    {"UpArrow", KeyCode::UpArrow},
    {"DownArrow", KeyCode::DownArrow},
    {"LeftArrow", KeyCode::LeftArrow},
    {"RightArrow", KeyCode::RightArrow},
    {"Enter", KeyCode::Return},
    {"Esc", KeyCode::Escape},
}};

// Relies on the letters, the digits and F1 to F12 each having consecutive codes in KeyCode.
KeyCode Offset(KeyCode first, int by) { return static_cast<KeyCode>(static_cast<int>(first) + by); }

// Splits off the next word (runs of spaces and tabs separate words).
std::string_view NextWord(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  // For the last word on the line the search finds nothing and returns npos, which min turns into
  // the remaining length.
  const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// Compares against ASCII ranges, so the result does not depend on the locale. The verb drive uses
// the same rule for object names.
bool ValidButtonName(std::string_view name) {
  if (name.empty() || name.size() > kMaxButtonName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Keeps an error on one short line whatever the script holds: at most 40 bytes are shown, and
// those outside printable ASCII become hex, so a tab reads \x09.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 40)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : fmt::format("\\x{:02x}", byte);
  }
  if (text.size() > 40) out += "...";
  return out;
}

// Parses one non-empty, comment-free line into `step`; returns an error text or "".
std::string ParseLine(std::string_view rest, ScriptStep& step) {
  const std::string_view time = NextWord(rest);
  double seconds = 0.0;
  const auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), seconds);
  // The end check refuses trailing text such as "12.5s". The finite check is needed because
  // from_chars also reads "inf" and "nan" as numbers.
  if (ec != std::errc() || end != time.data() + time.size() || !std::isfinite(seconds))
    return fmt::format("\"{}\" is not a time in seconds", Printable(time));
  if (seconds < 0.0 || seconds > kMaxScriptSeconds)
    return fmt::format("time {} is outside 0..{}", Printable(time), kMaxScriptSeconds);
  step.seconds = seconds;

  const std::string_view verb = NextWord(rest);
  const std::string_view argument = NextWord(rest);
  if (verb.empty()) return "a step needs a verb after its time (tap, key, down, up, cash, autopilot, drive)";
  // Each verb takes exactly one argument, so the word count is checked once, before the verb is
  // recognised. An unknown verb standing alone is therefore reported as lacking an argument.
  if (!NextWord(rest).empty()) return fmt::format("too many words after \"{}\"", Printable(verb));
  if (argument.empty()) return fmt::format("\"{}\" needs an argument", Printable(verb));

  if (verb == "tap") {
    if (!ValidButtonName(argument)) return fmt::format("\"{}\" is not a button name", Printable(argument));
    step.verb = ScriptVerb::Tap;
    step.target = std::string(argument);
    return {};
  }
  if (verb == "key" || verb == "down" || verb == "up") {
    const std::optional<KeyCode> key = KeyFromName(argument);
    if (!key) return fmt::format("unknown key \"{}\"", Printable(argument));
    step.verb = verb == "key" ? ScriptVerb::Key : (verb == "down" ? ScriptVerb::KeyDown : ScriptVerb::KeyUp);
    step.key = *key;
    return {};
  }
  if (verb == "cash") {
    int amount = 0;
    const auto [e, c] = std::from_chars(argument.data(), argument.data() + argument.size(), amount);
    // "1.5" stops at the point and is refused here, as is a number too large for an int. A
    // negative amount passes.
    if (c != std::errc() || e != argument.data() + argument.size())
      return fmt::format("\"{}\" is not a whole number of km", Printable(argument));
    step.verb = ScriptVerb::Cash;
    step.amount = amount;
    return {};
  }
  if (verb == "drive") {
    if (!ValidButtonName(argument)) return fmt::format("\"{}\" is not an object name", Printable(argument));
    step.verb = ScriptVerb::Drive;
    step.target = std::string(argument);
    return {};
  }
  if (verb == "autopilot") {
    if (argument != "on" && argument != "off") return "autopilot takes \"on\" or \"off\"";
    step.verb = ScriptVerb::Autopilot;
    step.amount = argument == "on" ? 1 : 0;
    return {};
  }
  return fmt::format("unknown verb \"{}\" (tap, key, down, up, cash, autopilot, drive)", Printable(verb));
}

}  // namespace

std::optional<KeyCode> KeyFromName(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.key;
  }
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return Offset(KeyCode::A, name[0] - 'A');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return Offset(KeyCode::Alpha0, name[0] - '0');
  // "F" alone has already been taken as a letter. "F12" gives n = 12 and so F1 plus 11, while
  // "F13" fails the range and "F05" the test for a leading zero.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && end == name.data() + name.size() && n >= 1 && n <= 12 && name[1] != '0')
      return Offset(KeyCode::F1, n - 1);
  }
  return std::nullopt;
}

std::string KeyName(KeyCode key) {
  const int k = static_cast<int>(key);
  if (key >= KeyCode::A && key <= KeyCode::Z)
    return std::string(1, static_cast<char>('A' + (k - static_cast<int>(KeyCode::A))));
  if (key >= KeyCode::Alpha0 && key <= KeyCode::Alpha9)
    return std::string(1, static_cast<char>('0' + (k - static_cast<int>(KeyCode::Alpha0))));
  if (key >= KeyCode::F1 && key <= KeyCode::F12)
    return fmt::format("F{}", k - static_cast<int>(KeyCode::F1) + 1);
  for (const NamedKey& n : kNamedKeys) {
    if (n.key == key) return std::string(n.name);
  }
  // KeyFromName does not know this name, so a key without a name cannot be read back.
  return "None";
}

std::string_view VerbName(ScriptVerb verb) {
  switch (verb) {
    case ScriptVerb::Tap:
      return "tap";
    case ScriptVerb::Key:
      return "key";
    case ScriptVerb::KeyDown:
      return "down";
    case ScriptVerb::KeyUp:
      return "up";
    case ScriptVerb::Cash:
      return "cash";
    case ScriptVerb::Autopilot:
      return "autopilot";
    case ScriptVerb::Drive:
      return "drive";
  }
  // Reached only by a value outside the enum, since each verb returns above.
  return "?";
}

ScriptParseResult ParsePlayScript(std::string_view text) {
  ScriptParseResult result;
  if (text.size() > kMaxScriptBytes) {
    result.error = fmt::format("the script is larger than {} bytes", kMaxScriptBytes);
    return result;
  }
  PlayScript script;
  int lineNumber = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so that the number in an error matches
    // the line in the file.
    ++lineNumber;
    const std::size_t newline = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, newline);
    // A last line without a newline has newline equal to text.size(), and the min keeps the cut
    // within the text.
    text.remove_prefix(std::min(newline + 1, text.size()));
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    // Lets files with Windows line endings through; otherwise "tap Pause\r" would fail the button
    // name check. On a line with a comment, the return has gone with the comment.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    ScriptStep step;
    step.line = lineNumber;
    if (std::string error = ParseLine(line, step); !error.empty()) {
      result.error = fmt::format("line {}: {}", lineNumber, error);
      return result;
    }
    script.steps.push_back(std::move(step));
  }
  // A stable sort keeps steps of the same time in file order, so "5 down Space" followed by "5 up
  // Space" still presses before it releases.
  std::stable_sort(script.steps.begin(), script.steps.end(),
                   [](const ScriptStep& a, const ScriptStep& b) { return a.seconds < b.seconds; });
  result.script = std::move(script);
  return result;
}

}  // namespace fw::app
