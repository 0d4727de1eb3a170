// Reading SUMO road networks: the elements the traffic needs, every number and reference checked.
#include "world/sumo_network.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "fmt/format.h"
#include "platform/xml_reader.hpp"
#include "world/map_format.hpp"
#include "world/shape_fit.hpp"

namespace fw {

namespace {

// Ids are quoted in messages; a hostile file may make them long.
std::string Quote(std::string_view id) {
  // An id of 60 characters is shown whole; one of 61 loses its last character and gets "..."
  // inside the quotes.
  constexpr std::size_t kShown = 60;
  if (id.size() <= kShown) return fmt::format("\"{}\"", id);
  return fmt::format("\"{}...\"", id.substr(0, kShown));
}

std::string_view Find(std::span<const XmlAttribute> attributes, std::string_view name) {
  for (const XmlAttribute& a : attributes) {
    if (a.name == name) return a.value;
  }
  // An absent attribute and one with an empty value both come back empty; callers that must tell
  // them apart ask Has first.
  return {};
}

bool Has(std::span<const XmlAttribute> attributes, std::string_view name) {
  return std::any_of(attributes.begin(), attributes.end(),
                     [&](const XmlAttribute& a) { return a.name == name; });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return s;
}

// Succeeds only if the whole trimmed text is one finite number within ±kMaxMapCoordinate.
// from_chars ignores the locale, so the decimal mark is a point everywhere, but it does accept
// "inf" and "nan", hence the isfinite test. On failure `out` keeps its old value.
bool ParseFloat(std::string_view text, float& out) {
  text = Trim(text);
  double d = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return false;
  if (std::fabs(d) > static_cast<double>(kMaxMapCoordinate)) return false;
  out = static_cast<float>(d);
  return true;
}

// The end check refuses trailing text: "2.0" stops at the point and fails. `out` may already have
// been written by then, so use it only after a true result.
bool ParseInt(std::string_view text, int& out) {
  text = Trim(text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Space-separated "x,y" or "x,y,z" points; empty and an error on any fault.
std::string ParseShape(std::string_view text, std::size_t maxPoints, std::vector<Vector3>& points) {
  points.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    if (i >= text.size()) break;
    std::size_t j = i;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])) == 0) ++j;
    const std::string_view token = text.substr(i, j - i);
    i = j;
    if (points.size() >= maxPoints) return fmt::format("has more than {} points", maxPoints);
    float c[3] = {0.0f, 0.0f, 0.0f};
    int count = 0;
    std::size_t start = 0;
    // `<=` gives a trailing comma one more round: for "1,2," the third start is 4, the token's
    // size, and the empty field there fails to parse. For "1,2" the start moves to 4, past the
    // size of 3, and the loop ends with count 2.
    while (start <= token.size()) {
      const std::size_t comma = std::min(token.find(',', start), token.size());
      // The count is tested first, so a fourth coordinate is refused before c[3] could be touched.
      if (count == 3 || !ParseFloat(token.substr(start, comma - start), c[count])) {
        return fmt::format("has a point {} that is not x,y or x,y,z in range", Quote(token));
      }
      ++count;
      start = comma + 1;
    }
    if (count < 2) return fmt::format("has a point {} that is not x,y or x,y,z", Quote(token));
    // The axes change order here: "10,20,5" becomes (10, 5, 20), with the height in the middle. A
    // point without z gets height 0.
    points.emplace_back(c[0], c[2], c[1]);
  }
  // Text without points also ends here as a success, so callers that need points must check for
  // them.
  return {};
}

// Compares whole words, so a class that merely contains "passenger" does not count. Doubled spaces
// give empty words that match nothing, and an empty list gives false.
bool AllowsCars(std::string_view classes) {
  std::size_t i = 0;
  while (i < classes.size()) {
    const std::size_t j = std::min(classes.find(' ', i), classes.size());
    const std::string_view c = classes.substr(i, j - i);
    if (c == "passenger" || c == "all" || c == "private") return true;
    i = j + 1;
  }
  return false;
}

// A connection as written, by edge id and lane index. It is kept until Finish, because an edge may
// come later in the file than the connection naming it, and lane positions are settled only once
// the lanes are sorted.
struct RawConnection {
  std::string from;
  std::string to;
  int fromLane = 0;
  int toLane = 0;
  std::string via;
  char dir = 's';
  int line = 0;
};

// Gathers edges, lanes and junctions as their elements open, and leaves whatever needs the whole
// network to Finish. The order is: read the document, call Finish, and if it returns no error,
// Take. Every step reports a fault as a non-empty string.
class NetworkReader : public XmlVisitor {
 public:
  explicit NetworkReader(const SumoLimits& limits) : limits_(limits) {}

  std::string StartElement(std::string_view name, std::span<const XmlAttribute> a, int line) override {
    const std::size_t depth = path_.size();
    // Pushed before any return, ignored elements included, so that the pop in EndElement always
    // matches. `depth` is the count before the push: 0 for the root, 1 for its children.
    path_.emplace_back(name);
    if (depth == 0) {
      if (name != "net") {
        return fmt::format("line {}: not a SUMO road network (the document is <{}>, not <net>)", line, name);
      }
      net_.leftHand = Find(a, "lefthand") == "true";
      return {};
    }
    if (depth == 1 && name == "edge") return ReadEdge(a, line);
    if (depth == 1 && name == "junction") return ReadJunction(a, line);
    if (depth == 1 && name == "connection") return ReadConnection(a, line);
    // The parent check matters to ReadLane, which adds to the edge read last.
    if (depth == 2 && name == "lane" && path_[1] == "edge") return ReadLane(a, line);
    return {};  // other elements (traffic lights, requests, parameters) do not concern the traffic
  }

  std::string EndElement(std::string_view name) override {
    (void)name;
    path_.pop_back();
    return {};
  }

  // Sorting comes first: it brings equal indices next to each other for the duplicate check and
  // fixes the positions that laneIndex_ and the connections store. Indices may have gaps: lanes 0
  // and 2 sit at positions 0 and 1, so a connection from lane 2 is stored with fromLane 1.
  std::string Finish() {
    if (net_.edges.empty()) return "the network has no edges";
    for (SumoEdge& e : net_.edges) {
      std::sort(e.lanes.begin(), e.lanes.end(),
                [](const SumoLane& x, const SumoLane& y) { return x.index < y.index; });
      for (std::size_t k = 0; k < e.lanes.size(); ++k) {
        if (k > 0 && e.lanes[k].index == e.lanes[k - 1].index) {
          return fmt::format("line {}: edge {} has two lanes of index {}", e.lanes[k].line, Quote(e.id),
                             e.lanes[k].index);
        }
        // Lane ids must be unique over all edges, since `via` names a lane by its id alone.
        // ReadEdge entered every edge in edgeIndex, so at() finds it.
        if (!laneIndex_.emplace(e.lanes[k].id, std::pair{net_.edgeIndex.at(e.id), static_cast<int>(k)})
                 .second) {
          return fmt::format("line {}: a second lane is called {}", e.lanes[k].line, Quote(e.lanes[k].id));
        }
      }
    }
    for (const RawConnection& c : raw_) {
      SumoConnection out;
      out.line = c.line;
      out.dir = c.dir;
      if (std::string e = Resolve(c.from, c.fromLane, c.line, "from", out.from, out.fromLane); !e.empty())
        return e;
      if (std::string e = Resolve(c.to, c.toLane, c.line, "to", out.to, out.toLane); !e.empty()) return e;
      // Without a `via` the optional stays empty.
      if (!c.via.empty()) {
        const auto it = laneIndex_.find(c.via);
        if (it == laneIndex_.end()) {
          return fmt::format("line {}: the connection runs through lane {}, which the network does not have",
                             c.line, Quote(c.via));
        }
        out.via = it->second;
      }
      net_.connections.push_back(out);
    }
    return {};
  }

  // Moves the network out, so call it once, and only after Finish has succeeded.
  SumoNetwork Take() { return std::move(net_); }

 private:
  std::string ReadEdge(std::span<const XmlAttribute> a, int line) {
    SumoEdge e;
    e.id = std::string(Find(a, "id"));
    e.line = line;
    if (e.id.empty()) return fmt::format("line {}: an edge has no id", line);
    if (net_.edgeIndex.count(e.id) != 0)
      return fmt::format("line {}: a second edge is called {}", line, Quote(e.id));
    const std::string_view function = Find(a, "function");
    e.internal = function == "internal";
    // Edges with any other function are still stored, so that connections naming them can be
    // resolved.
    e.forCars = function.empty() || function == "normal" || function == "internal";
    e.name = std::string(Find(a, "name"));
    e.from = std::string(Find(a, "from"));
    e.to = std::string(Find(a, "to"));
    // The size before the push is the index the new edge gets.
    net_.edgeIndex.emplace(e.id, net_.edges.size());
    net_.edges.push_back(std::move(e));
    return {};
  }

  std::string ReadLane(std::span<const XmlAttribute> a, int line) {
    SumoEdge& edge = net_.edges.back();
    SumoLane lane;
    lane.line = line;
    lane.id = std::string(Find(a, "id"));
    const std::string where = fmt::format("line {}: lane {}", line, Quote(lane.id));
    if (lane.id.empty()) return fmt::format("line {}: a lane of edge {} has no id", line, Quote(edge.id));
    // Counts over all edges and before the lane's other attributes are parsed.
    if (++lanes_ > limits_.maxLanes) {
      return fmt::format("line {}: the network has more than {} lanes", line, limits_.maxLanes);
    }
    if (!ParseInt(Find(a, "index"), lane.index) || lane.index < 0 || lane.index >= limits_.maxLanesPerEdge) {
      return fmt::format("{} needs an index from 0 to {}", where, limits_.maxLanesPerEdge - 1);
    }
    // A missing width keeps the default; one that is present but empty is an error.
    if (Has(a, "width")) {
      if (!ParseFloat(Find(a, "width"), lane.width) || lane.width <= 0.0f || lane.width > 100.0f) {
        return fmt::format("{} has a width that is not a number of metres from 0 to 100", where);
      }
    }
    if (std::string e = ParseShape(Find(a, "shape"), limits_.maxShapePoints, lane.shape); !e.empty()) {
      return fmt::format("{}: its shape {}", where, e);
    }
    if (lane.shape.size() < 2) return fmt::format("{} has a shape of fewer than two points", where);
    // Two points are not enough if they coincide: "5,5 5,5" passes the check above and has length
    // 0.
    if (ShapeLength(lane.shape) < 0.01f) return fmt::format("{} has a shape of no length", where);
    // With neither attribute the lane stays open to cars. disallow="bus" leaves it open,
    // disallow="all" closes it; if both attributes are present, `disallow` decides alone.
    if (Has(a, "allow")) lane.cars = AllowsCars(Find(a, "allow"));
    if (Has(a, "disallow")) lane.cars = !AllowsCars(Find(a, "disallow"));
    edge.lanes.push_back(std::move(lane));
    return {};
  }

  std::string ReadJunction(std::span<const XmlAttribute> a, int line) {
    SumoJunction j;
    j.id = std::string(Find(a, "id"));
    j.type = std::string(Find(a, "type"));
    j.line = line;
    if (j.id.empty()) return fmt::format("line {}: a junction has no id", line);
    if (net_.junctionIndex.count(j.id) != 0) {
      return fmt::format("line {}: a second junction is called {}", line, Quote(j.id));
    }
    // A junction without a shape is accepted, with an empty outline.
    if (std::string e = ParseShape(Find(a, "shape"), limits_.maxShapePoints, j.shape); !e.empty()) {
      return fmt::format("line {}: junction {}: its shape {}", line, Quote(j.id), e);
    }
    net_.junctionIndex.emplace(j.id, net_.junctions.size());
    net_.junctions.push_back(std::move(j));
    return {};
  }

  std::string ReadConnection(std::span<const XmlAttribute> a, int line) {
    RawConnection c;
    c.line = line;
    c.from = std::string(Find(a, "from"));
    c.to = std::string(Find(a, "to"));
    c.via = std::string(Find(a, "via"));
    if (c.from.empty() || c.to.empty()) return fmt::format("line {}: a connection needs from and to", line);
    // Negative numbers pass here, but Resolve then finds no lane for them, as ReadLane admits none
    // below 0.
    if (!ParseInt(Find(a, "fromLane"), c.fromLane) || !ParseInt(Find(a, "toLane"), c.toLane)) {
      return fmt::format("line {}: a connection needs whole numbers fromLane and toLane", line);
    }
    const std::string_view dir = Find(a, "dir");
    // A missing direction, or one longer than a character, reads as straight; any single character
    // is kept as it is.
    c.dir = dir.size() == 1 ? dir[0] : 's';
    raw_.push_back(std::move(c));
    return {};
  }

  // Turns an edge id and a lane index into positions in the network. Valid only after the edge's
  // lanes are sorted, since `lane` is a place in that list and not the index from the file. `side`
  // is the word "from" or "to" for the message.
  std::string Resolve(const std::string& edgeId, int index, int line, const char* side, std::size_t& edge,
                      int& lane) const {
    const auto it = net_.edgeIndex.find(edgeId);
    if (it == net_.edgeIndex.end()) {
      return fmt::format("line {}: connection {} edge {}, which the network does not have", line, side,
                         Quote(edgeId));
    }
    edge = it->second;
    const std::vector<SumoLane>& lanes = net_.edges[edge].lanes;
    const auto at =
        std::find_if(lanes.begin(), lanes.end(), [&](const SumoLane& l) { return l.index == index; });
    if (at == lanes.end()) {
      return fmt::format("line {}: connection {} lane {} of edge {}, which has no such lane", line, side,
                         index, Quote(edgeId));
    }
    lane = static_cast<int>(at - lanes.begin());
    return {};
  }

  // Held by reference, so the limits must outlive the reader.
  const SumoLimits& limits_;
  SumoNetwork net_;
  std::vector<std::string> path_;
  std::vector<RawConnection> raw_;
  // From lane id to edge index and lane position; filled in Finish and used there to resolve
  // `via`.
  std::unordered_map<std::string, std::pair<std::size_t, int>> laneIndex_;
  std::size_t lanes_ = 0;
};

XmlLimits ReaderLimits(const SumoLimits& limits) {
  XmlLimits x;
  x.maxBytes = limits.maxFileBytes;
  // With the default 200,000 lanes this comes to 3,300,000 elements.
  x.maxElements = limits.maxLanes * 16 + 100'000;  // lanes, their connections and what comes with them
  return x;
}

// An error from reading wins, and Finish is then skipped, so a half-read network is neither
// resolved nor handed out.
SumoParseResult Done(NetworkReader& reader, std::string error) {
  if (error.empty()) error = reader.Finish();
  if (!error.empty()) return {std::nullopt, std::move(error)};
  return {reader.Take(), {}};
}

}  // namespace

SumoParseResult ParseSumoNetwork(std::string_view text, const SumoLimits& limits) {
  NetworkReader reader(limits);
  std::string error = ReadXmlText(text, reader, ReaderLimits(limits));
  return Done(reader, std::move(error));
}

SumoParseResult ReadSumoNetworkFile(const std::filesystem::path& path, const SumoLimits& limits) {
  NetworkReader reader(limits);
  std::string error = ReadXmlFile(path, reader, ReaderLimits(limits));
  SumoParseResult result = Done(reader, std::move(error));
  // Added after Done, so that faults in reading and in the network's references both carry the
  // path.
  if (!result.ok()) result.error = path.string() + ": " + result.error;
  return result;
}

}  // namespace fw
