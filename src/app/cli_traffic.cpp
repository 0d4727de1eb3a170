// `ferrowyn traffic`: the headless traffic demo.
#include "app/commands.hpp"

namespace fw::app {

void AddTrafficCommand(CLI::App& /*app*/) {}

}  // namespace fw::app
