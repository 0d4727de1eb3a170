// The desktop stand-in for the Android plug-in bridge: there is no Java virtual machine here.
#include "platform/android_bridge.hpp"

namespace fw {

namespace {

class DesktopAndroidBridge final : public AndroidBridge {
 public:
  int AttachCurrentThread() override { return -1; }
  JavaRef CurrentActivity() override { return {}; }
  JavaRef FindClass(std::string_view /*className*/) override { return {}; }
  std::optional<std::string> GetPackageList(JavaRef /*pluginClass*/, JavaRef /*activity*/,
                                            std::string_view /*search*/) override {
    return std::nullopt;
  }
  std::optional<int> GetDensity(JavaRef /*pluginClass*/, JavaRef /*activity*/) override {
    return std::nullopt;
  }
  void DisplayToast(JavaRef /*pluginClass*/, JavaRef /*activity*/, std::string_view /*text*/,
                    int /*duration*/) override {}
  void ForceEndToast(JavaRef /*pluginClass*/) override {}
};

}  // namespace

std::shared_ptr<AndroidBridge> CreatePlatformAndroidBridge() {
  return std::make_shared<DesktopAndroidBridge>();
}

}  // namespace fw
