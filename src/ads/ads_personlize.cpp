// AdsPersonlize: showing the panel on the first run, the two choices and Continue.
#include "ads/ads_personlize.hpp"

#include "ads/admob_manager.hpp"
#include "platform/application.hpp"
#include "platform/log.hpp"
#include "platform/store.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {
// A reference that resolves to nothing is skipped, so a panel with an unassigned bar or text still
// works.
void SetActive(const Ref<GameObject>& object, bool active) {
  if (GameObject* go = object.Get()) go->SetActive(active);
}
}  // namespace

void AdsPersonlize::Awake() {
  // A missing key reads as 0, so the panel stays up until Continue has stored 1.
  gameObject().SetActive(world().GetSystem<KeyValueStore>().GetInt("PolicyCheck", 0) == 0);
}

void AdsPersonlize::Manage() {
  if (GameObject* bar = settingBar.Get()) bar->SetActive(!bar->activeInHierarchy());
}

// Changes only the display and the pending value; the stored choice stays as it was until
// Continue.
void AdsPersonlize::PersonalisedadsSet() {
  SetActive(Unpersonlisedbar, false);
  SetActive(Personlisedbar, true);
  SetActive(AcceptText, true);
  SetActive(DeclineText, false);
  npaTempValue = 0;
}

void AdsPersonlize::UnPersonalisedadsSet() {
  SetActive(Unpersonlisedbar, true);
  SetActive(Personlisedbar, false);
  SetActive(AcceptText, false);
  SetActive(DeclineText, true);
  npaTempValue = 1;
}

void AdsPersonlize::Continue() {
  KeyValueStore& store = world().GetSystem<KeyValueStore>();
  // Stored before the banner request below, so that a request built from the stored "npa" sees the
  // new choice.
  store.SetInt("npa", npaTempValue);
  gameObject().SetActive(false);
  store.SetInt("PolicyCheck", 1);
  store.SetInt("yesprivacy", 1);
  if (AdmobManager* ads = AdmobManager::instance; ads != nullptr) ads->RequestBanner();
}

void AdsPersonlize::OnClickPrivacyPolicy() { App().OpenURL(StorePrivacyPolicyLink); }

}  // namespace fw
