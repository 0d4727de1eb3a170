// canvas_handler: the siren button.
#include "effects/police_sirens.hpp"
#include "game/canvas_handler.hpp"

namespace fw {

void canvas_handler::SirenSet() {
  PlayClick();
  if (policeSirens* sirens = policeSirens::Instance) sirens->AlarmSet();
}

}  // namespace fw
