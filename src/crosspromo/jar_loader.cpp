// JarLoader: attaches to Java on first use and forwards the plug-in's calls, logging behind its switch.
#include "crosspromo/jar_loader.hpp"

#include <cmath>

#include "platform/game_object.hpp"
#include "platform/log.hpp"
#include "platform/world.hpp"

namespace fw {

// Forwards static calls to the Java plug-in over one shared bridge, created on first use unless
// SetBridge has put one in. The package, density and toast calls go through GetInstance first,
// which creates the component once and fetches the activity and class handles. Each call then
// tests the handles it needs and falls back or returns if they are empty. Bridge, flags and
// handles are static, so they outlive the world that caused their creation.
AndroidBridge& JarLoader::Bridge() {
  if (!bridge_) bridge_ = CreatePlatformAndroidBridge();
  return *bridge_;
}

// Replaces the bridge only. Handles already held stay, and GetInstance does not look them up again
// while both are set.
void JarLoader::SetBridge(std::shared_ptr<AndroidBridge> bridge) { bridge_ = std::move(bridge); }

void JarLoader::ResetForTests() {
  LoggingEnabled = false;
  ScriptReady = false;
  ActivityContext = {};
  JavaClass = {};
  bridge_.reset();
}

void JarLoader::Awake() {
  if (!ScriptReady) {
    ScriptReady = true;
    return;
  }
  DebugLog("Destroyed duplicate JarLoader!");
  world().Destroy(gameObject());
}

void JarLoader::DebugLog(std::string_view message) {
  if (LoggingEnabled) Log::Info(message);
}

void JarLoader::GetInstance(World& world) {
  DebugLog("Running GetInstance..");
  if (!ScriptReady) {
    // The component's Awake sets ScriptReady as it is added.
    world.CreateObject("JarLoaderObj").AddComponent<JarLoader>();
    // Set only after the component is added: set earlier, Awake would take the new object for a
    // duplicate and destroy it.
    ScriptReady = true;
    DebugLog("JarLoader was created");
  }
  // If either handle is empty, the next call attaches and looks up both again, so a failed attempt
  // is retried.
  if (ActivityContext && JavaClass) return;
  AndroidBridge& bridge = Bridge();
  if (bridge.AttachCurrentThread() < 0) {
    DebugLog("Failed to attach current thread to Java (Dalvik) VM");
    return;
  }
  ActivityContext = bridge.CurrentActivity();
  JavaClass = bridge.FindClass(kPluginClass);
}

std::string JarLoader::GetPackageList(World& world, std::string_view searchString) {
  GetInstance(world);
  DebugLog("Getting package list..");
  std::string result;
  if (JavaClass && ActivityContext) {
    DebugLog("About to get package list, here we go!");
    // A missing answer becomes an empty string, so callers cannot tell a failed query from an
    // empty list.
    result = Bridge().GetPackageList(JavaClass, ActivityContext, searchString).value_or(std::string{});
  } else {
    DebugLog("The Java class or ActivityContext wasn't ready when getting package list!");
  }
  DebugLog("Getting package list..");
  if (result.empty()) {
    DebugLog("Output was null or empty!");
  } else {
    DebugLog("Output: " + result);
  }
  return result;
}

int JarLoader::GetDensity(World& world) {
  GetInstance(world);
  DebugLog("Getting display density..");
  if (JavaClass && ActivityContext) {
    // A missing answer falls through to the same 96 dpi result as missing handles.
    if (const std::optional<int> density = Bridge().GetDensity(JavaClass, ActivityContext)) return *density;
  }
  DebugLog("Failed to get display density!");
  return static_cast<int>(std::lround(kFallbackScreenDpi));
}

void JarLoader::DisplayToastMessage(World& world, std::string_view inString) {
  GetInstance(world);
  if (!JavaClass) {
    DebugLog("The Java class wasn't ready when displaying a toast!");
    return;
  }
  Bridge().DisplayToast(JavaClass, ActivityContext, inString, 5);
  DebugLog("Toast has been popped!");
}

void JarLoader::CancelToastMessage(World& world) {
  GetInstance(world);
  if (!JavaClass) {
    DebugLog("The Java class wasn't ready when cancelling a toast!");
    return;
  }
  Bridge().ForceEndToast(JavaClass);
  DebugLog("Toast has been cancelled!");
}

}  // namespace fw
