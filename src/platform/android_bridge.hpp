// The Android plug-in bridge: the Java virtual machine and the package-lister plug-in as the game
// reaches them. On the desktop nothing is reachable; tests give their own answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// A handle to a Java object or class; 0 is none. Handles live as long as the process.
struct JavaRef {
  std::uintptr_t id = 0;
  [[nodiscard]] explicit operator bool() const { return id != 0; }
};

class AndroidBridge {
 public:
  virtual ~AndroidBridge() = default;
  // Makes the calling thread usable for Java calls; negative when that fails.
  virtual int AttachCurrentThread() = 0;
  // The static field "currentActivity" of the engine's Java player class; none when unreachable.
  virtual JavaRef CurrentActivity() = 0;
  // The Java class of that name; none when it is not shipped.
  virtual JavaRef FindClass(std::string_view className) = 0;
  // Static "GetPackageList"(activity, search) of the plug-in class: installed package ids that
  // match `search`, each followed by ","; nothing when the call fails.
  virtual std::optional<std::string> GetPackageList(JavaRef pluginClass, JavaRef activity,
                                                    std::string_view search) = 0;
  // Static "GetDensity"(activity); nothing when the call fails.
  virtual std::optional<int> GetDensity(JavaRef pluginClass, JavaRef activity) = 0;
  // Static "DisplayToast"(activity, text, duration).
  virtual void DisplayToast(JavaRef pluginClass, JavaRef activity, std::string_view text, int duration) = 0;
  // Static "ForceEndToast"().
  virtual void ForceEndToast(JavaRef pluginClass) = 0;
};

// This platform's bridge: on the desktop a bridge whose thread attach fails and that finds neither
// activity nor class, so that callers take their "not reachable" paths.
[[nodiscard]] std::shared_ptr<AndroidBridge> CreatePlatformAndroidBridge();

}  // namespace fw
