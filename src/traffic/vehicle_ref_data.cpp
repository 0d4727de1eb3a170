// VehicleRefData: finds the vehicle's collider object, controller, rigid body and horn.
#include "traffic/vehicle_ref_data.hpp"

#include "platform/audio_source.hpp"
#include "platform/game_object.hpp"
#include "platform/physics.hpp"
#include "traffic/ai_car_handler.hpp"

namespace fw {

void VehicleRefData::Awake() {
  const Transform& self = transform();
  if (self.childCount() > 0) ColliderObj = &self.GetChild(0).gameObject();
  CarHandlerScript = gameObject().GetComponent<fw::AICarHandler>();
  Rigidbody = gameObject().GetComponent<fw::Rigidbody>();
  HornAudio = gameObject().GetComponent<AudioSource>();
}

}  // namespace fw
