// JarLoader: the bridge to the Android package-lister plug-in (installed packages, display density,
// toasts). Its state is the process's, shared by every world.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/android_bridge.hpp"
#include "platform/component.hpp"

namespace fw {

class World;

class JarLoader final : public Behaviour {
 public:
  static constexpr std::string_view kPluginClass = "com.ketlo.PackageLister.PackageLister";
  // [Units: dots per inch] Taken for the screen when the plug-in cannot say.
  static constexpr float kFallbackScreenDpi = 96.0f;

  // The bridge's messages reach the engine log only while this is on.
  static inline bool LoggingEnabled = false;
  // A JarLoader has been created in this process (stays set after its object is gone).
  static inline bool ScriptReady = false;
  static inline JavaRef ActivityContext;
  static inline JavaRef JavaClass;

  // The first JarLoader marks the bridge ready; a later one removes its own object.
  void Awake() override;

  static void DebugLog(std::string_view message);
  // Makes sure the bridge object (in `world`) and the two Java handles exist.
  static void GetInstance(World& world);
  // Installed packages matching `searchString`, as the plug-in lists them ("a,b,"); "" when none
  // or when the plug-in cannot be reached.
  static std::string GetPackageList(World& world, std::string_view searchString);
  static int GetDensity(World& world);
  static void DisplayToastMessage(World& world, std::string_view inString);
  static void CancelToastMessage(World& world);

  // The Java side; the platform's own until a test puts another in.
  static void SetBridge(std::shared_ptr<AndroidBridge> bridge);
  // Back to a fresh process: flags and handles cleared, the platform's bridge.
  static void ResetForTests();

 private:
  static AndroidBridge& Bridge();
  static inline std::shared_ptr<AndroidBridge> bridge_;
};

}  // namespace fw
