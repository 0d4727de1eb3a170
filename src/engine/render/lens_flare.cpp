// LensFlare: joins the registry the renderer draws from while it is enabled.
#include "platform/lens_flare.hpp"

#include <algorithm>

#include "engine/render/lens_flare_registry.hpp"
#include "platform/world.hpp"

namespace fw {

void LensFlareRegistry::Add(LensFlare& flare) {
  if (flare.registered_) return;
  flare.registered_ = true;
  flares_.push_back(&flare);
}

void LensFlareRegistry::Remove(LensFlare& flare) {
  if (!flare.registered_) return;
  flare.registered_ = false;
  std::erase(flares_, &flare);
}

void LensFlare::OnEnable() { world().GetSystem<LensFlareRegistry>().Add(*this); }

void LensFlare::OnDisable() {
  if (auto* registry = world().FindSystem<LensFlareRegistry>()) registry->Remove(*this);
}

}  // namespace fw
