// JSON reader: parses a text into a document and reads it through values that are absent rather
// than failing when a key, an index or a type is not there.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// [Limit: >= 1] Arrays and objects nested deeper than this are refused before parsing.
inline constexpr int kMaxJsonDepth = 64;

namespace detail {
struct JsonTree;  // the parsed document, owned by the engine's reader
}

// A read-only view of one value inside a document; it keeps the document alive. A default value,
// and every look-up that misses, is absent.
class JsonValue {
 public:
  JsonValue() = default;

  [[nodiscard]] bool present() const { return node_ != nullptr; }
  [[nodiscard]] bool isArray() const;
  [[nodiscard]] bool isObject() const;
  // The value under `key` of an object; absent for a missing key or a value that is no object.
  [[nodiscard]] JsonValue operator[](std::string_view key) const;
  // Elements of an array (0 for anything else).
  [[nodiscard]] std::size_t size() const;
  // The element at `index` of an array; absent past the end or for anything else.
  [[nodiscard]] JsonValue At(std::size_t index) const;
  // The text of a string value; nothing for other values.
  [[nodiscard]] std::optional<std::string> AsString() const;

  class Iterator {
   public:
    Iterator(const JsonValue* array, std::size_t index) : array_(array), index_(index) {}
    JsonValue operator*() const { return array_->At(index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const JsonValue* array_;
    std::size_t index_;
  };
  // Iterates the elements of an array (nothing for other values).
  [[nodiscard]] Iterator begin() const { return {this, 0}; }
  [[nodiscard]] Iterator end() const { return {this, size()}; }

 private:
  friend class JsonDocument;
  JsonValue(std::shared_ptr<const detail::JsonTree> tree, const void* node)
      : tree_(std::move(tree)), node_(node) {}
  std::shared_ptr<const detail::JsonTree> tree_;
  const void* node_ = nullptr;  // a value inside tree_
};

// A parsed document. Copies share it.
class JsonDocument {
 public:
  // Parses `text`; on failure returns nothing and puts the reason in `error` (when given). Input
  // nested deeper than kMaxJsonDepth is refused without being parsed.
  static std::optional<JsonDocument> Parse(std::string_view text, std::string* error = nullptr);

  [[nodiscard]] JsonValue Root() const;
  // Reverses the array under `key` of the root object in place; false when there is none.
  bool ReverseArray(std::string_view key);

  // The deepest nesting of arrays and objects in `text`, brackets inside strings not counted.
  [[nodiscard]] static int NestingDepth(std::string_view text);

 private:
  explicit JsonDocument(std::shared_ptr<detail::JsonTree> tree) : tree_(std::move(tree)) {}
  std::shared_ptr<detail::JsonTree> tree_;
};

}  // namespace fw
