// The ferrowyn executable's subcommands, one file each.
#pragma once

#include <CLI/CLI.hpp>

namespace fw::app {

// `run`: the game, windowed or headless.
void AddRunCommand(CLI::App& app);
// `map`: generate, check and preview map files.
void AddMapCommands(CLI::App& app);
// `play`: the game, headless (scripted) or in a window.
void AddPlayCommand(CLI::App& app);
// `traffic`: the headless traffic demo.
void AddTrafficCommand(CLI::App& app);

// `promo-server` and `promo-catalogue`: the cross-promotion catalogue.
void AddPromoCommands(CLI::App& app);

}  // namespace fw::app
