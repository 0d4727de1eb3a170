// VehicleRefData: looking up a vehicle copy's own parts.
#include "traffic/vehicle_ref_data.hpp"

#include "platform/audio_source.hpp"
#include "platform/physics.hpp"
#include "traffic/ai_car_handler.hpp"

namespace fw {

void VehicleRefData::Awake() {
  ColliderObj = transform().childCount() > 0 ? &transform().GetChild(0).gameObject() : nullptr;
  CarHandlerScript = gameObject().GetComponent<AICarHandler>();
  Rigidbody = gameObject().GetComponent<::fw::Rigidbody>();
  HornAudio = gameObject().GetComponent<AudioSource>();
}

}  // namespace fw
