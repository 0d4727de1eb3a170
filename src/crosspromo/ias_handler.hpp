// IAS_Handler: a banner slot in a menu; shows its set's banner once the set is ready, picks up each
// rebuild, and opens the promoted game's store page when tapped.
#pragma once

#include <cstdint>

#include "platform/component.hpp"
#include "platform/ref.hpp"

namespace fw {

class Image;

class IAS_Handler final : public Behaviour {
 public:
  // Banner number from 1: the screen number in the main set, 1 to Backscreen_AdLimit in the
  // back-screen set.
  std::int32_t bannerID = 0;
  bool backscreen_ad = false;
  // The widget shows the image of the set's latest build.
  bool textureSet = false;
  // [Units: s] Engine time at which the slot last noticed a rebuilt set.
  float LastUpdated = 0.0f;
  // The image widget on the slot's own object.
  Ref<Image> TextureIas;

  void Awake() override;
  void Start() override;
  void Update() override;
  // Bound to the slot's button.
  void FncBtnPress();
  void LoadTexture();

 private:
  [[nodiscard]] bool SetReady() const;
};

}  // namespace fw
