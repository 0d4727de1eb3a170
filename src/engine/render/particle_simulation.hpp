// ParticleSimulation: steps every playing particle system once per frame, after Update.
#pragma once

#include <vector>

#include "platform/world.hpp"

namespace fw {

class ParticleSystem;

class ParticleSimulation final : public WorldSystem {
 public:
  explicit ParticleSimulation(World& world) : world_(world) {}

  void Add(ParticleSystem& system);
  void Remove(ParticleSystem& system);
  [[nodiscard]] std::size_t count() const { return systems_.size(); }
  // Registered systems (enabled ones; some may have no particles), for drawing.
  [[nodiscard]] const std::vector<ParticleSystem*>& systems() const { return systems_; }

  void OnAfterUpdate(float dt) override;

 private:
  World& world_;
  std::vector<ParticleSystem*> systems_;
};

}  // namespace fw
