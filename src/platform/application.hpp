// The application's services: quitting, the screen-awake flag, the device's graphics tier, the
// persistent data folder and opening links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

inline constexpr int kMaxGraphicsTier = 10;

class Application {
 public:
  Application();

  // Asks the host loop to end after the current frame.
  void Quit() { quitRequested = true; }
  bool quitRequested = false;

  // Set by the host when the game is paused by the system or loses focus; services that keep
  // unsaved state (the key-value store) flush when either changes.
  bool paused = false;
  bool focused = true;

  // Keeps the display from sleeping while true (the window honours it).
  bool keepScreenAwake = false;

  // [Limit: 0..kMaxGraphicsTier] Device capability grade, 0 on the weakest devices. Set from the
  // FERROWYN_GRAPHICS_TIER environment variable (clamped to the range) or the command line; 1 by
  // default.
  int graphicsTier = 1;

  // The persistent data folder: $FERROWYN_DATA_DIR, else $XDG_DATA_HOME/ferrowyn, else
  // ~/.local/share/ferrowyn. Created on first use.
  [[nodiscard]] const std::filesystem::path& persistentDataPath() const;
  void SetPersistentDataPath(std::filesystem::path path);

  // Opens http(s) and store links (market://, itms-apps://; schemes in any case) in the desktop's
  // handler, started without a shell and only when launching is on. Every opened link is recorded
  // (with launching off, every accepted one). A refused link, or a handler that cannot be started,
  // gives an error line and false.
  bool OpenURL(std::string_view url);
  [[nodiscard]] const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  // Off in headless runs and tests, so that nothing is launched there.
  bool launchUrls = false;

  // True when the link is one the game may open: a known scheme, at most 2048 bytes, and no
  // spaces, control characters or bidirectional controls (which disguise where a link leads).
  [[nodiscard]] static bool IsOpenableUrl(std::string_view url);

 private:
  mutable std::filesystem::path dataPath_;
  std::vector<std::string> openedUrls_;
  std::vector<int> launched_;  // our handler processes not yet reaped (never 0 or negative)
};

}  // namespace fw
