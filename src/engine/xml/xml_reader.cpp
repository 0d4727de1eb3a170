// XML data files through pugixml: parsed into its tree, then walked without recursion so that the
// depth limit and the visitor decide how far a document goes.
#include "platform/xml_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <pugixml.hpp>
#include <system_error>
#include <vector>

namespace fw {

namespace {

// Byte offsets to 1-based line numbers.
class LineIndex {
 public:
  // Records the position of each newline in ascending order, which the binary search in LineOf
  // depends on.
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

// Walks the tree depth first with its own stack, so deep nesting costs heap memory rather than
// call stack. An empty result means the whole document was visited. Any other text is the reason
// for stopping, from a limit or from the visitor, and elements still open at that point get no
// EndElement.
std::string Walk(const pugi::xml_document& doc, const LineIndex& lines, XmlVisitor& visitor,
                 const XmlLimits& limits) {
  struct Frame {
    pugi::xml_node node;
    pugi::xml_node next;  // the child to visit next
  };
  std::vector<Frame> stack;
  // One list serves all elements and is refilled for each, so a visitor must copy what it wants to
  // keep beyond StartElement.
  std::vector<XmlAttribute> attributes;
  std::size_t elements = 0;
  // Checks the limits, reports the element and then pushes it. An element the visitor refuses is
  // therefore never on the stack and gets no EndElement.
  auto enter = [&](pugi::xml_node node) -> std::string {
    const int line = lines.LineOf(node.offset_debug());
    if (++elements > limits.maxElements) {
      return fmt::format("line {}: the document has more than {} elements", line, limits.maxElements);
    }
    // The stack holds the ancestors of the node, not the node itself. With maxDepth 2 a root (size
    // 0) and its child (size 1) pass, and a grandchild (size 2) is refused.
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
      // No child is left, so the element closes. This is also how an element without children gets
      // its EndElement, right after its StartElement.
      if (!frame.next) {
        const pugi::xml_node done = frame.node;
        stack.pop_back();
        if (std::string stop = visitor.EndElement(done.name()); !stop.empty()) return stop;
        continue;
      }
      const pugi::xml_node child = frame.next;
      // The frame moves on before enter runs, because the push in enter may reallocate the stack
      // and leave this reference dangling.
      frame.next = child.next_sibling();
      if (child.type() != pugi::node_element) continue;
      if (std::string stop = enter(child); !stop.empty()) return stop;
    }
  }
  return {};
}

// Whole bytes below 1 MiB, rounded MiB from there on: 1048575 gives "1048575 bytes" and 1048576
// gives "1 MB".
std::string Size(std::uintmax_t bytes) {
  if (bytes < (std::uintmax_t{1} << 20U)) return fmt::format("{} bytes", bytes);
  return fmt::format("{:.0f} MB", static_cast<double>(bytes) / 1048576.0);
}

// Element offsets stay those of the original text: end-of-line conversion, which would shift them,
// is left out, and pcdata, comments and processing instructions are not needed for data files.
constexpr unsigned kParseOptions = pugi::parse_escapes | pugi::parse_wconv_attribute;

// Shared end of both readers. The line index must come from the same bytes that were parsed, or
// the reported lines drift.
std::string Finish(const pugi::xml_parse_result& parsed, const pugi::xml_document& doc,
                   const LineIndex& lines, XmlVisitor& visitor, const XmlLimits& limits) {
  if (!parsed) return fmt::format("line {}: {}", lines.LineOf(parsed.offset), parsed.description());
  if (!doc.document_element()) return "line 1: the document has no element";
  return Walk(doc, lines, visitor, limits);
}

// Compares without regard to case. The sizes are compared first because std::equal reads as many
// characters from b as a has. The casts are needed since tolower is undefined for negative char
// values.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Older network tools write ISO-8859-1 and say so in the declaration; read as UTF-8, a street
// name like "Café" would be garbled. Anything else is taken as UTF-8.
bool DeclaresLatin1(std::string_view text) {
  // The declaration counts only at the very first byte; text with anything in front of it, even a
  // space, is read as UTF-8.
  if (!text.starts_with("<?xml")) return false;
  // Without a closing "?>" find returns npos and the search covers the whole text.
  const std::string_view declaration = text.substr(0, text.find("?>"));
  const auto key = declaration.find("encoding");
  if (key == std::string_view::npos) return false;
  // Skips the 8 letters of "encoding"; spaces are then allowed on both sides of the equals sign.
  std::size_t i = key + 8;
  auto skipSpace = [&] {
    while (i < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[i])) != 0) ++i;
  };
  skipSpace();
  if (i >= declaration.size() || declaration[i] != '=') return false;
  ++i;
  skipSpace();
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return false;
  // The closing quote must be the same character as the opening one; a missing one means no
  // encoding is recognised.
  const char quote = declaration[i++];
  const auto end = declaration.find(quote, i);
  if (end == std::string_view::npos) return false;
  const std::string_view name = declaration.substr(i, end - i);
  for (const std::string_view latin1 : {"ISO-8859-1", "ISO_8859-1", "ISO8859-1", "latin1", "latin-1", "l1"}) {
    if (SameLetters(name, latin1)) return true;
  }
  return false;
}

// Every Latin-1 byte is the code point of the same value; newlines stay where they were.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  // Leaves room for one character in eight to grow to two bytes; text with more of them just makes
  // the string reallocate.
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80U) {
      out.push_back(c);
      continue;
    }
    // The top two bits go into the lead byte and the low six into the second: 0xE9 (é) becomes
    // 0xC3 0xA9.
    out.push_back(static_cast<char>(0xC0U | (b >> 6U)));
    out.push_back(static_cast<char>(0x80U | (b & 0x3FU)));
  }
  return out;
}

}  // namespace

std::string ReadXmlText(std::string_view text, XmlVisitor& visitor, const XmlLimits& limits) {
  // The limit applies to the bytes as given. Conversion from Latin-1 can still grow them, at most
  // to double.
  if (text.size() > limits.maxBytes) {
    return fmt::format("the document is {}, more than the {} that are read", Size(text.size()),
                       Size(limits.maxBytes));
  }
  std::string converted;
  if (DeclaresLatin1(text)) {
    converted = Latin1ToUtf8(text);
    // From here the view points into converted, which is why that string is declared outside the
    // block and lives until the function returns.
    text = converted;
  }
  const LineIndex lines(text);
  pugi::xml_document doc;
  // load_buffer parses a copy of its own, so the caller's text stays unchanged.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return Finish(parsed, doc, lines, visitor, limits);
}

std::string ReadXmlFile(const std::filesystem::path& path, XmlVisitor& visitor, const XmlLimits& limits) {
  std::error_code ec;
  // The size is checked before the string is allocated, so an oversized file costs no memory.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "cannot read the file: " + ec.message();
  if (size > limits.maxBytes) {
    return fmt::format("the file is {}, more than the {} that are read", Size(size), Size(limits.maxBytes));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the file";
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Fewer bytes than announced would leave zeros at the end of the string, so a short read is an
  // error and is not parsed.
  if (in.gcount() != static_cast<std::streamsize>(text.size()))
    return "cannot read the file: it changed while read";
  if (DeclaresLatin1(text)) text = Latin1ToUtf8(text);
  // Must be built before parsing: the in-place parser writes terminators into the text and can
  // overwrite a newline that follows a name. The document also points into text, which is declared
  // first and so is destroyed after it.
  const LineIndex lines(text);
  pugi::xml_document doc;
  // Parsed where it lies, so that a large network is held in memory once.
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return Finish(parsed, doc, lines, visitor, limits);
}

}  // namespace fw
