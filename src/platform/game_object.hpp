// GameObject: a named, tagged, layered node of the scene that owns a transform and components.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/component.hpp"
#include "platform/transform.hpp"

namespace fw {

namespace detail {
// True when T leaves the hook named by `member` to Component's do-nothing default: the pointer's
// class is then Component itself. An override that is private or overloaded counts as a hook.
template <class T>
constexpr bool InheritsUpdate() {
  if constexpr (requires { &T::Update; }) return std::is_same_v<decltype(&T::Update), void (Component::*)()>;
  return false;
}
template <class T>
constexpr bool InheritsFixedUpdate() {
  if constexpr (requires { &T::FixedUpdate; })
    return std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>;
  return false;
}
template <class T>
constexpr bool InheritsLateUpdate() {
  if constexpr (requires { &T::LateUpdate; })
    return std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>;
  return false;
}
template <class T>
constexpr bool InheritsStart() {
  if constexpr (requires { &T::Start; }) return std::is_same_v<decltype(&T::Start), void (Component::*)()>;
  return false;
}
}  // namespace detail

class GameObject final : public Object {
 public:
  using Recipe = std::function<void(GameObject& root)>;

  std::string name;
  std::string tag = "Untagged";

  [[nodiscard]] Transform& transform() const { return *transform_; }
  // [Limit: 0..31]
  [[nodiscard]] int layer() const { return layer_; }
  void SetLayer(int layer);
  // Sets the layer of this object and every descendant.
  void SetLayerRecursively(int layer);
  [[nodiscard]] bool CompareTag(std::string_view t) const { return tag == t; }

  [[nodiscard]] bool activeSelf() const { return activeSelf_; }
  [[nodiscard]] bool activeInHierarchy() const { return activeInHierarchy_; }
  // Activation runs Awake (first time), OnEnable and OnDisable across the subtree and stops the
  // routines of objects that become inactive.
  void SetActive(bool value);
  // Templates and objects under construction never receive hooks.
  [[nodiscard]] bool isTemplate() const { return isTemplate_; }

  // ---- Components ----
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    // Known from the type, so that a new component never waits on a hook list it would leave.
    ref.hookless_ = static_cast<std::uint8_t>(
        (detail::InheritsFixedUpdate<T>() ? 1U << Component::kFixedUpdateHook : 0U) |
        (detail::InheritsUpdate<T>() ? 1U << Component::kUpdateHook : 0U) |
        (detail::InheritsLateUpdate<T>() ? 1U << Component::kLateUpdateHook : 0U) |
        (detail::InheritsStart<T>() ? 1U << Component::kStartHook : 0U));
    Attach(std::move(owned));
    return ref;
  }
  template <class T>
  [[nodiscard]] T* GetComponent() const {
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->destroying_) return t;
    }
    return nullptr;
  }
  template <class T>
  [[nodiscard]] std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->destroying_) out.push_back(t);
    }
    return out;
  }
  // Depth-first in hierarchy order, this object first.
  template <class T>
  [[nodiscard]] T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    VisitHierarchy(includeInactive, [&](const GameObject& go) {
      found = go.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  [[nodiscard]] std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    VisitHierarchy(includeInactive, [&](const GameObject& go) {
      for (T* t : go.GetComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  template <class T>
  [[nodiscard]] T* GetComponentInParent() const {
    for (const Transform* t = transform_; t != nullptr; t = t->parent()) {
      if (T* found = t->gameObject().GetComponent<T>()) return found;
    }
    return nullptr;
  }
  [[nodiscard]] const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Calls fn(Component&) for each component that is not being destroyed, in order, as
  // GetComponents<Component>() lists them but without building the list. fn must not add or
  // remove components of this object.
  template <class Fn>
  void ForEachComponent(Fn&& fn) const {
    for (const auto& c : components_) {
      if (!c->destroying_) fn(*c);
    }
  }

  // The recipe this object was built by, if it came from a template.
  [[nodiscard]] const Recipe& recipe() const { return recipe_; }

  // Visits this object and its descendants depth-first; the visitor returns false to stop.
  // Inactive subtrees are skipped unless includeInactive.
  bool VisitHierarchy(bool includeInactive, const std::function<bool(const GameObject&)>& visit) const;

 private:
  friend class World;
  friend class Transform;
  friend class Component;
  void Attach(std::unique_ptr<Component> component);

  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool isTemplate_ = false;
  bool suppressed_ = false;  // templates and objects whose recipe is still running
  bool destroying_ = false;
  bool dontDestroyOnLoad_ = false;
  bool isRoot_ = false;  // listed among the world's roots
  std::size_t rootIndex_ = 0;
  std::size_t storeIndex_ = 0;
  Recipe recipe_;
};

}  // namespace fw
