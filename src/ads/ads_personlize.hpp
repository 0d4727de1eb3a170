// AdsPersonlize: the consent screen that asks once whether ads may be personalised.
#pragma once

#include <cstdint>
#include <string>

#include "platform/component.hpp"
#include "platform/game_object.hpp"
#include "platform/ref.hpp"

namespace fw {

// Sits on the consent panel. The panel shows until the player has pressed Continue once.
class AdsPersonlize final : public Behaviour {
 public:
  // ---- Authored ----
  Ref<GameObject> Personlisedbar;
  Ref<GameObject> Unpersonlisedbar;
  Ref<GameObject> AcceptText;
  Ref<GameObject> DeclineText;
  Ref<GameObject> settingBar;
  // Opened by the privacy-policy button; only http(s) addresses are opened.
  std::string StorePrivacyPolicyLink;

  // The pending choice: 0 personalised, 1 non-personalised. Stored only by Continue.
  std::int32_t npaTempValue = 0;

  void Awake() override;

  void Manage();
  void PersonalisedadsSet();
  void UnPersonalisedadsSet();
  void Continue();
  void OnClickPrivacyPolicy();
};

}  // namespace fw
