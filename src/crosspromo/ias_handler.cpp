// IAS_Handler: polls the manager's ready flag and update time every frame; never writes its state.
#include "crosspromo/ias_handler.hpp"

#include "crosspromo/ias_manager.hpp"
#include "platform/application.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/log.hpp"
#include "platform/time.hpp"

namespace fw {

namespace {
// Both colours are white and differ only in alpha, 0 for hidden and 1 for opaque.
constexpr Color kHidden{1.0f, 1.0f, 1.0f, 0.0f};
constexpr Color kShown{1.0f, 1.0f, 1.0f, 1.0f};
}  // namespace

void IAS_Handler::Awake() {
  if (Image* image = gameObject().GetComponent<Image>()) TextureIas = Ref<Image>(*image);
  if (!textureSet) {
    if (Image* image = TextureIas.Get()) image->color = kHidden;
  }
}

void IAS_Handler::Start() {
  if (!textureSet) LoadTexture();
}

bool IAS_Handler::SetReady() const {
  const IAS_Manager* m = IAS_Manager::Instance;
  if (m == nullptr) return false;
  return backscreen_ad ? m->Backscreen_IASReady() : m->Main_IASReady();
}

// Leaves the widget untouched when the set is not ready or the banner has no usable picture;
// textureSet then stays false, so Update tries again on the next frame.
void IAS_Handler::LoadTexture() {
  if (!SetReady()) return;
  TexturePtr texture = IAS_Manager::Instance->GetAdTexture(bannerID, backscreen_ad);
  if (!texture || !texture->valid()) return;
  Image* image = TextureIas.Get();
  if (image == nullptr) return;
  image->sprite = nullptr;
  image->texture = std::move(texture);
  textureSet = true;
  image->color = kShown;
}

void IAS_Handler::Update() {
  if (!textureSet) LoadTexture();
  const IAS_Manager* m = IAS_Manager::Instance;
  if (m == nullptr) return;
  const float setTime = backscreen_ad ? m->BackscreenLastUpdated() : m->MainLastUpdated();
  // With a last notice at 3.0 and a set ready at 12.0, the test holds, LastUpdated moves up to now
  // and the next frame loads the new picture. Equal times count as new, so a rebuild in the same
  // frame is not missed. The old picture stays visible until then, because only the flag is
  // cleared.
  if (LastUpdated <= setTime) {
    LastUpdated = Time().time;
    textureSet = false;
  }
}

void IAS_Handler::FncBtnPress() {
  Log::Info("{}: I am clicked.", gameObject().name);
  if (!SetReady()) return;
  const std::string url = IAS_Manager::Instance->GetAdURL(bannerID, backscreen_ad);
  if (!url.empty()) App().OpenURL(url);
}

}  // namespace fw
