// The application's services: quitting, the screen-awake flag, the device's graphics tier, the
// persistent data folder and opening links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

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

  // [Limit: >= 0] Device capability grade, 0 on the weakest devices. Set from the
  // FERROWYN_GRAPHICS_TIER environment variable or the command line; 1 by default.
  int graphicsTier = 1;

  // The persistent data folder: $FERROWYN_DATA_DIR, else $XDG_DATA_HOME/ferrowyn, else
  // ~/.local/share/ferrowyn. Created on first use.
  [[nodiscard]] const std::filesystem::path& persistentDataPath() const;
  void SetPersistentDataPath(std::filesystem::path path);

  // Opens http(s) and store links (market://, itms-apps://) in the desktop's handler, started
  // without a shell and only when launching is on. Every accepted link is recorded; anything else
  // is refused with an error line. Returns whether the link was accepted.
  bool OpenURL(std::string_view url);
  [[nodiscard]] const std::vector<std::string>& openedUrls() const { return openedUrls_; }
  // Off in headless runs and tests, so that nothing is launched there.
  bool launchUrls = false;

  // True when the link is one the game may open.
  [[nodiscard]] static bool IsOpenableUrl(std::string_view url);

 private:
  mutable std::filesystem::path dataPath_;
  std::vector<std::string> openedUrls_;
  std::vector<int> launched_;  // handler processes not yet reaped
};

}  // namespace fw
