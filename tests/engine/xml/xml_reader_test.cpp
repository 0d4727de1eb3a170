// The XML reader: elements in document order with their lines and decoded attributes, and broken or
// hostile documents refused with the line of the fault instead of memory, time or a crash.
#include "platform/xml_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_world.hpp"

namespace fw {
namespace {

// Writes "<name a=v ...>@line" for every start and "/name" for every end.
class Recorder : public XmlVisitor {
 public:
  // The event is recorded before the name is compared with stopAt, so the element that ends a read
  // is still in events. An empty return lets the read go on; any other text ends it and becomes
  // the result of ReadXmlText.
  std::string StartElement(std::string_view name, std::span<const XmlAttribute> attributes,
                           int line) override {
    std::string e(name);
    for (const XmlAttribute& a : attributes) e.append(" ").append(a.name).append("=").append(a.value);
    // Stored as a copy, because e goes into the stop message below without the line number.
    events.push_back(e);
    events.back().append("@").append(std::to_string(line));
    if (name != stopAt) return {};
    return std::string("stopped at ").append(e);
  }
  std::string EndElement(std::string_view name) override {
    events.emplace_back("/");
    events.back().append(name);
    return {};
  }
  std::vector<std::string> events;
  std::string stopAt;
};

TEST(XmlReader, ElementsComeInOrderWithTheirLinesAndDecodedAttributes) {
  Recorder r;
  const std::string text =
      "<?xml version=\"1.0\"?>\r\n<!-- a comment -->\r\n<net v=\"1 &amp; 2\">\r\n  <edge "
      "id=\"a&lt;b\">text<lane i='0'/>"
      "</edge>\n  <edge id=\"&#x41;\"/>\n</net>\n";
  ASSERT_EQ(ReadXmlText(text, r), "");
  EXPECT_EQ(r.events, (std::vector<std::string>{"net v=1 & 2@3", "edge id=a<b@4", "lane i=0@4", "/lane",
                                                "/edge", "edge id=A@5", "/edge", "/net"}));
}

TEST(XmlReader, DocumentsDeclaredLatin1ComeInAsUtf8AndOthersAsTheyAre) {
  const struct {
    std::string text;
    std::string event;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<e n=\"Caf\xe9 \xdf\"/>", "e n=Caf\u00e9 \u00df@2"},
      {"<?xml version='1.0' encoding = 'latin1' ?>\n\n<e n='\xe9'/>", "e n=\u00e9@3"},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><e n=\"\xff\"/>", "e n=\u00ff@1"},
      // UTF-8 (declared or not) is never converted twice
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e n=\"Caf\u00e9\"/>", "e n=Caf\u00e9@2"},
      {"<e n=\"Caf\u00e9\" encoding=\"latin1\"/>", "e n=Caf\u00e9 encoding=latin1@1"},
  };
  for (const auto& c : cases) {
    Recorder r;
    ASSERT_EQ(ReadXmlText(c.text, r), "") << c.text;
    // Stops here on an empty list, since events[0] below would be out of range.
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events[0], c.event) << c.text;
  }
  // A file is read the same way.
  const test::TempDir dir;
  const auto path = dir.path() / "latin1.xml";
  // Binary mode keeps the Latin-1 bytes as they are, and the temporary stream closes at the end of
  // this statement, so the file is complete before it is read.
  std::ofstream(path, std::ios::binary) << cases[0].text;
  Recorder r;
  ASSERT_EQ(ReadXmlFile(path, r), "");
  EXPECT_EQ(r.events.at(0), cases[0].event);
}

TEST(XmlReader, BrokenAndHostileDocumentsAreRefusedWithTheirLine) {
  XmlLimits tight;
  tight.maxDepth = 3;
  tight.maxElements = 5;
  tight.maxBytes = 200;
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"<net>\n<edge>\n</net>", "line 3: "},
      {"", "line 1: "},
      {"not xml at all", "line 1: "},
      {"<a>\n<b>\n<c>\n<d/></c></b></a>", "line 4: elements nest deeper than 3 levels"},
      {"<a><b/><b/><b/><b/>\n<b/></a>", "line 2: the document has more than 5 elements"},
      {std::string(201, ' '), "the document is 201 bytes, more than the 200 bytes that are read"},
  };
  for (const auto& c : cases) {
    Recorder r;
    const std::string error = ReadXmlText(c.text, r, tight);
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
  }
}

TEST(XmlReader, EntitiesAreNeverExpandedAndAVisitorCanStopTheRead) {
  // A document type that would grow into gigabytes if its entities were expanded.
  std::string bomb = "<!DOCTYPE net [<!ENTITY a \"aaaaaaaaaa\">";
  const std::string names = "abcdefghij";
  // Each entity holds ten references to the one before it. With ten characters in a, b would grow
  // to 100 and j to 10^10.
  for (std::size_t k = 1; k < names.size(); ++k) {
    bomb.append("<!ENTITY ").append(1, names[k]).append(" \"");
    for (int i = 0; i < 10; ++i) bomb.append("&").append(1, names[k - 1]).append(";");
    bomb.append("\">");
  }
  bomb += "]>\n<net v=\"&j;\"><stop/><after/></net>";
  Recorder r;
  r.stopAt = "stop";
  EXPECT_EQ(ReadXmlText(bomb, r), "stopped at stop");
  // The reference stays as written, and neither an end of stop nor the element after it is
  // reported.
  EXPECT_EQ(r.events, (std::vector<std::string>{"net v=&j;@2", "stop@2"}));
}

TEST(XmlReader, FilesAreReadOrRefusedByName) {
  test::TempDir dir;
  const auto path = dir.path() / "n.xml";
  std::ofstream(path) << "<net>\n  <edge/>\n</net>\n";
  Recorder r;
  EXPECT_EQ(ReadXmlFile(path, r), "");
  EXPECT_EQ(r.events.size(), 4U);
  EXPECT_EQ(r.events[1], "edge@2");
  XmlLimits small;
  small.maxBytes = 8;
  // The three lines written above take 6, 10 and 7 bytes, 23 together.
  EXPECT_EQ(ReadXmlFile(path, r, small), "the file is 23 bytes, more than the 8 bytes that are read");
  // Finding the text at position 0 makes this a prefix test; whatever follows it in the message is
  // left open.
  EXPECT_EQ(ReadXmlFile(dir.path() / "missing.xml", r).rfind("cannot read the file", 0), 0U);
}

}  // namespace
}  // namespace fw
