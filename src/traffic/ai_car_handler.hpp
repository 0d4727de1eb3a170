// AICarHandler: the controller on every traffic vehicle template, which drives a vehicle as a
// physical car once it has been knocked off its lane. Its state and driving are added with the
// traffic manager and the AI vehicle; the vehicle records only need to name it.
#pragma once

#include "platform/component.hpp"

namespace fw {

class AICarHandler : public Behaviour {};

}  // namespace fw
