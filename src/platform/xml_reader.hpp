// Reading XML data files (road networks) element by element, with limits so that a broken or
// hostile file gives a clear error instead of unbounded memory, time or a crash. Nothing throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fw {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  // entity and character references already replaced
};

struct XmlLimits {
  std::size_t maxBytes = std::size_t{256} << 20U;  // [Units: bytes] larger files are refused unread
  int maxDepth = 32;                               // [Limit: >= 1] elements nested deeper are refused
  std::size_t maxElements = 20'000'000;            // more elements than this are refused
};

// Receives the elements of a document in document order. The strings it is handed live only for
// the call. Return an empty string to go on, or a message to stop the read with it.
class XmlVisitor {
 public:
  virtual ~XmlVisitor() = default;
  // [Limit: line >= 1] the line of the element's start tag
  virtual std::string StartElement(std::string_view name, std::span<const XmlAttribute> attributes,
                                   int line) = 0;
  virtual std::string EndElement(std::string_view name) {
    (void)name;
    return {};
  }
};

// Parses the text (UTF-8, or ISO-8859-1 where its declaration says so) and feeds its elements to the visitor.
// Returns an empty string when the whole document was read; otherwise one line: "line N: what is wrong" for a
// malformed document or a limit, or the visitor's own message. Only the predefined entities and character
// references are replaced; a document type declaration is skipped and its entities are never expanded.
[[nodiscard]] std::string ReadXmlText(std::string_view text, XmlVisitor& visitor,
                                      const XmlLimits& limits = {});

// Reads the file and parses it as ReadXmlText does; a file that cannot be read or is larger than
// the limit is refused with a message ("cannot read the file", "the file is 300 MB, ...").
[[nodiscard]] std::string ReadXmlFile(const std::filesystem::path& path, XmlVisitor& visitor,
                                      const XmlLimits& limits = {});

}  // namespace fw
