// The ferrowyn executable: version, help and the subcommands.
#include <fmt/format.h>

#include <cstdio>
#include <exception>

#include "app/commands.hpp"
#include "app/huge_pages.hpp"

namespace {
int Run(int argc, char** argv) {
  CLI::App app{"Ferrowyn: an open-world city driving game"};
  app.set_version_flag("--version", std::string("ferrowyn ") + FERROWYN_VERSION);
  app.require_subcommand(0, 1);
  fw::app::AddRunCommand(app);
  fw::app::AddPlayCommand(app);
  fw::app::AddMapCommands(app);
  fw::app::AddTrafficCommand(app);
  fw::app::AddPromoCommands(app);
  CLI11_PARSE(app, argc, argv);
  if (app.get_subcommands().empty()) fmt::print("{}", app.help());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  fw::app::UseHugePagesForTheHeap(argv);
  // A fault that escapes a command ends the run with a message, not an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    fmt::print(stderr, "ferrowyn: {}\n", e.what());
  } catch (...) {
    fmt::print(stderr, "ferrowyn: an unknown error ended the run\n");
  }
  return 1;
}
