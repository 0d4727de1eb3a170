// Construction of the records that touch scene components.
#include "traffic/traffic_records.hpp"

#include "platform/particle_system.hpp"

namespace fw {

SparkData::SparkData(Ref<GameObject> InObj) : Obj(InObj) {
  GameObject* obj = Obj.Get();
  if (obj == nullptr) return;
  Particle = obj->GetComponent<ParticleSystem>();
  if (ParticleSystem* particle = Particle.Get()) particle->Stop(true);
}

}  // namespace fw
