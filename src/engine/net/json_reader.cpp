// The JSON reader on nlohmann/json.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace fw {

namespace detail {
// An empty document does not allocate, so making one cannot throw.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct JsonTree {
  nlohmann::json root;
};
}  // namespace detail

namespace {
const nlohmann::json* Node(const void* node) { return static_cast<const nlohmann::json*>(node); }
}  // namespace

// A null node_ stands for a missing value. The type checks answer false for it, and the accessors
// below build on that.
bool JsonValue::isArray() const { return node_ != nullptr && Node(node_)->is_array(); }
bool JsonValue::isObject() const { return node_ != nullptr && Node(node_)->is_object(); }

// A missing key or a non-object gives an empty value, so lookups chain: if "a" is absent,
// root["a"]["b"] is simply empty.
JsonValue JsonValue::operator[](std::string_view key) const {
  if (!isObject()) return {};
  const nlohmann::json& object = *Node(node_);
  const auto it = object.find(key);
  return it == object.end() ? JsonValue{} : JsonValue(tree_, &*it);
}

std::size_t JsonValue::size() const { return isArray() ? Node(node_)->size() : 0; }

JsonValue JsonValue::At(std::size_t index) const {
  // size() is 0 for a missing value and for a non-array, so this one test also guards the
  // dereference below.
  if (index >= size()) return {};
  return {tree_, &(*Node(node_))[index]};
}

std::optional<std::string> JsonValue::AsString() const {
  if (node_ == nullptr || !Node(node_)->is_string()) return std::nullopt;
  return Node(node_)->get<std::string>();
}

std::optional<JsonDocument> JsonDocument::Parse(std::string_view text, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<JsonDocument> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  // The depth is counted on the raw text, so text nested too deeply is refused before a tree is
  // built.
  if (NestingDepth(text) > kMaxJsonDepth) {
    return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  try {
    auto tree = std::make_shared<detail::JsonTree>();
    tree->root = nlohmann::json::parse(text);
    return JsonDocument(std::move(tree));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

JsonValue JsonDocument::Root() const { return {tree_, &tree_->root}; }

// Reverses in place by swapping contents: a JsonValue taken earlier from this array keeps its slot
// and afterwards shows another element.
bool JsonDocument::ReverseArray(std::string_view key) {
  nlohmann::json& root = tree_->root;
  if (!root.is_object()) return false;
  const auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return false;
  std::reverse(it->begin(), it->end());
  return true;
}

// Brackets inside strings do not count: {"a":[1,"[["]} gives 2.
int JsonDocument::NestingDepth(std::string_view text) {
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

}  // namespace fw
