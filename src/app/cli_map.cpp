// `ferrowyn map`: map file tools.
#include "app/commands.hpp"

namespace fw::app {

void AddMapCommands(CLI::App& /*app*/) {}

}  // namespace fw::app
