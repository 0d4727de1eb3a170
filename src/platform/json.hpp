// JSON reader: parses a text into a document and reads it through values that are absent rather
// than failing when a key, an index or a type is not there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// [Limit: >= 1] Arrays and objects nested deeper than this are refused before parsing.
inline constexpr int kMaxJsonDepth = 64;

// A read-only view of one value inside a document; it keeps the document alive. A default value,
// and every look-up that misses, is absent.
class JsonValue {
 public:
  JsonValue() = default;
  JsonValue(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* node)
      : document_(std::move(document)), node_(node) {}

  [[nodiscard]] bool present() const { return node_ != nullptr; }
  [[nodiscard]] bool isArray() const { return node_ != nullptr && node_->is_array(); }
  [[nodiscard]] bool isObject() const { return node_ != nullptr && node_->is_object(); }

  // The value under `key` of an object; absent for a missing key or a value that is no object.
  [[nodiscard]] JsonValue operator[](std::string_view key) const {
    if (!isObject()) return {};
    const auto it = node_->find(key);
    return it == node_->end() ? JsonValue{} : JsonValue(document_, &*it);
  }
  // Elements of an array (0 for anything else).
  [[nodiscard]] std::size_t size() const { return isArray() ? node_->size() : 0; }
  // The element at `index` of an array; absent past the end or for anything else.
  [[nodiscard]] JsonValue At(std::size_t index) const {
    if (index >= size()) return {};
    return {document_, &(*node_)[index]};
  }
  // The text of a string value; nothing for other values.
  [[nodiscard]] std::optional<std::string> AsString() const {
    if (node_ == nullptr || !node_->is_string()) return std::nullopt;
    return node_->get<std::string>();
  }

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
  std::shared_ptr<const nlohmann::json> document_;
  const nlohmann::json* node_ = nullptr;
};

// A parsed document.
class JsonDocument {
 public:
  // Parses `text`; on failure returns nothing and puts the reason in `error` (when given). Input
  // nested deeper than kMaxJsonDepth is refused without being parsed.
  static std::optional<JsonDocument> Parse(std::string_view text, std::string* error = nullptr) {
    auto fail = [error](std::string why) {
      if (error != nullptr) *error = std::move(why);
      return std::nullopt;
    };
    if (NestingDepth(text) > kMaxJsonDepth) {
      return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    try {
      auto root = std::make_shared<nlohmann::json>(nlohmann::json::parse(text));
      return JsonDocument(std::move(root));
    } catch (const nlohmann::json::exception& e) {
      return fail(e.what());
    }
  }

  [[nodiscard]] JsonValue Root() const { return {root_, root_.get()}; }

  // Reverses the array under `key` of the root object in place; false when there is none.
  bool ReverseArray(std::string_view key) {
    if (!root_->is_object()) return false;
    const auto it = root_->find(key);
    if (it == root_->end() || !it->is_array()) return false;
    std::reverse(it->begin(), it->end());
    return true;
  }

  // The deepest nesting of arrays and objects in `text`, brackets inside strings not counted.
  static int NestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
        }
        continue;
      }
      if (c == '"') {
        inString = true;
      } else if (c == '[' || c == '{') {
        deepest = std::max(deepest, ++depth);
      } else if (c == ']' || c == '}') {
        --depth;
      }
    }
    return deepest;
  }

 private:
  explicit JsonDocument(std::shared_ptr<nlohmann::json> root) : root_(std::move(root)) {}
  std::shared_ptr<nlohmann::json> root_;
};

}  // namespace fw
