// AdmobTestCall: a panel of buttons that drive the ad manager by hand, and load a scene.
#pragma once

#include <string>

#include "platform/component.hpp"

namespace fw {

class AdmobTestCall final : public Behaviour {
 public:
  // ---- Authored ----
  // The scene the scene button loads.
  std::string sceneToLoad;

  void LoadInterstitial();
  void ShowInterstitial();
  void LoadBanner();
  void ShowBanner();
  void HideBanner();
  void DestroyBanner();
  void ShowRewardedVideo();
  // Bound to a button that asks for nothing: rewarded videos are loaded by showing one.
  void LoadRewardedBasedVideo();
  void SceneLoad();
};

}  // namespace fw
