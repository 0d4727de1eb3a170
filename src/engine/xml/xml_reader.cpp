// XML data files through pugixml: parsed into its tree, then walked without recursion so that the
// depth limit and the visitor decide how far a document goes.
#include "platform/xml_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <pugixml.hpp>
#include <system_error>
#include <vector>

namespace fw {

namespace {

// Byte offsets to 1-based line numbers.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') breaks_.push_back(i);
    }
  }
  [[nodiscard]] int LineOf(std::ptrdiff_t offset) const {
    if (offset < 0) return 1;
    const auto it = std::lower_bound(breaks_.begin(), breaks_.end(), static_cast<std::size_t>(offset));
    return static_cast<int>(it - breaks_.begin()) + 1;
  }

 private:
  std::vector<std::size_t> breaks_;
};

std::string Walk(const pugi::xml_document& doc, const LineIndex& lines, XmlVisitor& visitor,
                 const XmlLimits& limits) {
  struct Frame {
    pugi::xml_node node;
    pugi::xml_node next;  // the child to visit next
  };
  std::vector<Frame> stack;
  std::vector<XmlAttribute> attributes;
  std::size_t elements = 0;
  auto enter = [&](pugi::xml_node node) -> std::string {
    const int line = lines.LineOf(node.offset_debug());
    if (++elements > limits.maxElements) {
      return fmt::format("line {}: the document has more than {} elements", line, limits.maxElements);
    }
    if (static_cast<int>(stack.size()) >= limits.maxDepth) {
      return fmt::format("line {}: elements nest deeper than {} levels", line, limits.maxDepth);
    }
    attributes.clear();
    for (const pugi::xml_attribute a : node.attributes()) attributes.push_back({a.name(), a.value()});
    if (std::string stop = visitor.StartElement(node.name(), attributes, line); !stop.empty()) return stop;
    stack.push_back({node, node.first_child()});
    return {};
  };
  for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
    if (top.type() != pugi::node_element) continue;
    if (std::string stop = enter(top); !stop.empty()) return stop;
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (!frame.next) {
        const pugi::xml_node done = frame.node;
        stack.pop_back();
        if (std::string stop = visitor.EndElement(done.name()); !stop.empty()) return stop;
        continue;
      }
      const pugi::xml_node child = frame.next;
      frame.next = child.next_sibling();
      if (child.type() != pugi::node_element) continue;
      if (std::string stop = enter(child); !stop.empty()) return stop;
    }
  }
  return {};
}

std::string Size(std::uintmax_t bytes) {
  if (bytes < (std::uintmax_t{1} << 20U)) return fmt::format("{} bytes", bytes);
  return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1048576.0);
}

// Element offsets stay those of the original text: end-of-line conversion, which would shift them,
// is left out, and pcdata, comments and processing instructions are not needed for data files.
constexpr unsigned kParseOptions = pugi::parse_escapes | pugi::parse_wconv_attribute;

std::string Finish(const pugi::xml_parse_result& parsed, const pugi::xml_document& doc,
                   const LineIndex& lines, XmlVisitor& visitor, const XmlLimits& limits) {
  if (!parsed) return fmt::format("line {}: {}", lines.LineOf(parsed.offset), parsed.description());
  if (!doc.document_element()) return "line 1: the document has no element";
  return Walk(doc, lines, visitor, limits);
}

}  // namespace

std::string ReadXmlText(std::string_view text, XmlVisitor& visitor, const XmlLimits& limits) {
  if (text.size() > limits.maxBytes) {
    return fmt::format("the document is {}, more than the {} that are read", Size(text.size()),
                       Size(limits.maxBytes));
  }
  const LineIndex lines(text);
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return Finish(parsed, doc, lines, visitor, limits);
}

std::string ReadXmlFile(const std::filesystem::path& path, XmlVisitor& visitor, const XmlLimits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "cannot read the file: " + ec.message();
  if (size > limits.maxBytes) {
    return fmt::format("the file is {}, more than the {} that are read", Size(size), Size(limits.maxBytes));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the file";
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.gcount() != static_cast<std::streamsize>(text.size()))
    return "cannot read the file: it changed while read";
  const LineIndex lines(text);
  pugi::xml_document doc;
  // Parsed where it lies, so that a large network is held in memory once.
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return Finish(parsed, doc, lines, visitor, limits);
}

}  // namespace fw
