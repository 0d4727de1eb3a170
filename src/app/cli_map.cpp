// `ferrowyn map`: generate, check, author and preview map files.
#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_support.hpp"
#include "app/commands.hpp"
#include "platform/image_io.hpp"
#include "world/city_generator.hpp"
#include "world/lane_authoring.hpp"
#include "world/map_default.hpp"
#include "world/map_format.hpp"
#include "world/map_preview.hpp"
#include "world/sumo_import.hpp"

namespace fw::app {

namespace {

// Callers rely on the throw: after a failed check they go straight on to use the loaded map, with
// no return in between. The message goes to stderr so that it cannot mix with a map or picture
// being written to standard output. CLI11 carries the 1 out as the exit code.
[[noreturn]] void Fail(std::string_view command, const std::string& message) {
  fmt::print(stderr, "ferrowyn map {}: {}\n", command, message);
  throw CLI::RuntimeError(1);
}

// A lone "-" would read badly in a status line, so it is spelled out; a real path passes through
// unchanged.
std::string Shown(const std::string& output) { return output == "-" ? "standard output" : output; }

// blocks holds the count west to east first, then south to north. Generate indexes both without a
// size check, which holds because the option is registered with expected(2) and the default has
// two entries.
struct GenerateOptions {
  std::uint64_t seed = kDefaultCitySeed;
  std::vector<int> blocks{kDefaultCityBlocks, kDefaultCityBlocks};
  std::string output;
};

// The options are checked before any generation starts. CheckCityOptions and WriteOutput both
// report failure as a non-empty string, so an empty one means carry on.
void Generate(const GenerateOptions& o) {
  const CityOptions city{o.seed, o.blocks[0], o.blocks[1]};
  if (std::string problem = CheckCityOptions(city); !problem.empty()) Fail("generate", problem);
  const MapDocument map = GenerateCity(city);
  if (std::string problem = WriteOutput(o.output, WriteMapToString(map)); !problem.empty())
    Fail("generate", problem);
  const MapSummary s = Summarize(map);
  fmt::print(StatusStream(o.output), "wrote {}: {} roads, {} lanes, {} intersections\n", Shown(o.output),
             s.roads, s.lanes, s.intersections);
}

// Loading does the checking: a map that breaks a rule ends in Fail with the loader's message, and
// the counts are not printed. The closing OK is therefore reached only by a map that loaded.
void Check(const std::string& file) {
  const MapLoadResult loaded = LoadMapFile(ResolveMapPath(file));
  if (!loaded.ok()) Fail("check", loaded.error);
  const MapSummary s = Summarize(*loaded.map);
  fmt::print("map: {}\n", loaded.map->name);
  fmt::print("networks: {}\n", s.networks);
  fmt::print("roads: {} ({} intersection roads, {} closable)\n", s.roads, s.intersectionRoads,
             s.closableRoads);
  fmt::print("lanes: {} ({} dead ends)\n", s.lanes, s.deadEnds);
  fmt::print("intersections: {}\n", s.intersections);
  fmt::print("total lane length: {:.1f} m\n", s.totalLaneLength);
  fmt::print("surfaces: {} ({} road triangles)\n", s.surfaces, s.roadTriangles);
  fmt::print("buildings: {}, obstacles: {}, props: {}, boost pads: {}, water: {}\n", s.buildings, s.obstacles,
             s.props, s.boostPads, s.water);
  fmt::print("OK\n");
}

// An empty output means that the input file is rewritten in place.
struct AuthorOptions {
  std::string file;
  std::string output;
};

// Reads with ParseMapFile, not LoadMapFile as Check and Preview do, and runs ValidateMap itself
// once the lanes have been recomputed. The path is used as given, without ResolveMapPath. Writing
// comes last, so a failure in an earlier step leaves the input file as it was, even when it is
// also the output.
void Author(const AuthorOptions& o) {
  MapLoadResult parsed = ParseMapFile(o.file);
  if (!parsed.ok()) Fail("author", parsed.error);
  AuthorLanes(*parsed.map);
  // Quantizing follows the recomputation and precedes validation, so that ValidateMap judges the
  // rounded values that will be written, not the finer ones AuthorLanes produced.
  QuantizeMap(*parsed.map);
  if (std::string problem = ValidateMap(*parsed.map); !problem.empty())
    Fail("author", o.file + ": " + problem);
  // Both branches are members of o, so the reference stays valid for the whole function.
  const std::string& out = o.output.empty() ? o.file : o.output;
  const std::string text = WriteMapToString(*parsed.map);
  // Whatever is written must load: refuse here rather than leave a file that check refuses.
  if (const MapLoadResult again = LoadMapFromBytes(text); !again.ok())
    Fail("author", o.file + ": " + again.error);
  if (std::string problem = WriteOutput(out, text); !problem.empty()) Fail("author", problem);
  fmt::print(StatusStream(out), "wrote {}\n", Shown(out));
}

struct PreviewOptions {
  std::string file;
  std::string output;
  // Taken from the renderer's own options, so the default shown in the help follows any change
  // made there.
  float pixelsPerMetre = MapPreviewOptions{}.pixelsPerMetre;
};

// The picture is drawn and encoded in memory before the output is touched, so a map that fails to
// load or an image that fails to encode writes nothing.
void Preview(const PreviewOptions& o) {
  const MapLoadResult loaded = LoadMapFile(ResolveMapPath(o.file));
  if (!loaded.ok()) Fail("preview", loaded.error);
  MapPreviewOptions options;
  options.pixelsPerMetre = o.pixelsPerMetre;
  const Texture image = RenderMapPreview(*loaded.map, options);
  const std::vector<std::uint8_t> png = EncodePng(image);
  // EncodePng has no error text to pass on; an empty result is its sign of failure.
  if (png.empty()) Fail("preview", "cannot encode an empty or inconsistent image");
  if (std::string problem = WriteOutput(o.output, png); !problem.empty()) Fail("preview", problem);
  fmt::print(StatusStream(o.output), "wrote {} ({} x {})\n", Shown(o.output), image.width, image.height);
}

struct ImportOptions {
  std::string network;
  std::string output;
};

// Writes through WriteMapFile and prints its status lines to standard output, unlike the other
// writing commands, which use WriteOutput and StatusStream.
void ImportSumo(const ImportOptions& o) {
  const SumoImportResult imported = ImportSumoFile(o.network);
  if (!imported.ok()) Fail("import-sumo", imported.error);
  if (std::string problem = WriteMapFile(o.output, *imported.map); !problem.empty())
    Fail("import-sumo", problem);
  // The figures come from two places: r counts what the importer met in the SUMO network, s counts
  // what the resulting map holds. Edges and roads can therefore be compared in the two lines
  // below.
  const SumoImportReport& r = imported.report;
  const MapSummary s = Summarize(*imported.map);
  fmt::print(
      "imported {}: {} edges with {} lanes for cars ({} lanes closed to cars left out), {} junctions\n",
      o.network, r.edges, r.lanes, r.skippedLanes, r.intersections);
  fmt::print(
      "wrote {}: {} roads, {} curve lanes ({} through junctions, at most {:.2f} m from their shapes)\n",
      o.output, s.roads, s.lanes, r.junctionLanes, r.worstFit);
  // The two notes describe how traffic will behave on the imported map. They do not make the
  // import fail, and each is left out when its count is zero.
  if (r.borrowed > 0) {
    fmt::print(
        "note: {} lanes have no connection of their own; vehicles on them move over to the lane beside them "
        "before the junction\n",
        r.borrowed);
  }
  if (r.laneEnds > 0) {
    fmt::print(
        "note: {} lanes end without a connection, and vehicles that reach them stop there; netconvert "
        "gives dead ends a turnaround unless told --no-turnarounds\n",
        r.laneEnds);
  }
}

}  // namespace

// CLI11 keeps references to the option fields and fills them during parsing, after this function
// has returned. Each options object is therefore shared, and the callback's copy of the pointer
// keeps it alive. A callback capturing by reference would dangle.
void AddMapCommands(CLI::App& app) {
  CLI::App* map = app.add_subcommand("map", "Generate, check, author, preview and import map files");
  // Exactly one subcommand must be named; a bare "map" is a usage error.
  map->require_subcommand(1);

  auto generate = std::make_shared<GenerateOptions>();
  CLI::App* g =
      map->add_subcommand("generate", "Generate a city map file (the default city without options)");
  g->add_option("--seed", generate->seed, "Seed of the city")->capture_default_str();
  // Takes two values together: "--blocks 6 4" gives blocks[0] = 6 west to east and blocks[1] = 4
  // south to north. A single value is refused while parsing.
  g->add_option("--blocks", generate->blocks, "Blocks west to east and south to north")
      ->expected(2)
      ->capture_default_str();
  g->add_option("-o,--output", generate->output, "Map file to write (\"-\": standard output)")->required();
  g->callback([generate] { Generate(*generate); });

  auto checkFile = std::make_shared<std::string>();
  CLI::App* c = map->add_subcommand("check", "Load a map file, check every invariant and print its counts");
  c->add_option("file", *checkFile, "Map file, or \"default\" for the shipped city")->required();
  c->callback([checkFile] { Check(*checkFile); });

  auto author = std::make_shared<AuthorOptions>();
  CLI::App* a =
      map->add_subcommand("author", "Recompute the stored lane facings and lengths of a hand-edited map");
  a->add_option("file", author->file, "Map file")->required();
  // Not required, unlike the output of the other writing commands: leaving it out keeps the string
  // empty, which Author takes as the input path.
  a->add_option("-o,--output", author->output,
                "Where to write (the same file by default; \"-\": standard output)");
  a->callback([author] { Author(*author); });

  auto preview = std::make_shared<PreviewOptions>();
  CLI::App* p = map->add_subcommand("preview", "Draw a map from above into a PNG file");
  p->add_option("file", preview->file, "Map file, or \"default\" for the shipped city")->required();
  p->add_option("-o,--output", preview->output, "PNG file to write (\"-\": standard output)")->required();
  p->add_option("--scale", preview->pixelsPerMetre, "Pixels per metre")
      ->check(Within(0.1, 16))
      ->capture_default_str();
  p->callback([preview] { Preview(*preview); });

  auto import = std::make_shared<ImportOptions>();
  CLI::App* i = map->add_subcommand("import-sumo", "Import a SUMO road network (.net.xml) as a map file");
  i->add_option("network", import->network, "SUMO network file (.net.xml)")->required();
  i->add_option("-o,--output", import->output, "Map file to write")->required();
  i->callback([import] { ImportSumo(*import); });
}

}  // namespace fw::app
