// Steps the registered particle systems on game (or real) time.
#include "engine/render/particle_simulation.hpp"

#include <algorithm>

#include "platform/particle_system.hpp"

namespace fw {

void ParticleSimulation::Add(ParticleSystem& system) {
  if (std::find(systems_.begin(), systems_.end(), &system) == systems_.end()) systems_.push_back(&system);
}

void ParticleSimulation::Remove(ParticleSystem& system) { std::erase(systems_, &system); }

void ParticleSimulation::OnAfterUpdate(float dt) {
  // Simulate runs no game code, so the list cannot change while we walk it.
  for (ParticleSystem* s : systems_) {
    const float step = s->main.useUnscaledTime ? world_.time.unscaledDeltaTime : dt;
    s->Simulate(step * std::max(0.0f, s->main.simulationSpeed));
  }
}

}  // namespace fw
