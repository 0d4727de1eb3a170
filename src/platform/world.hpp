// World: owns every object, runs the frame, and hosts the clocks, random source, input, routines,
// named timers, layers, scenes and the engine's systems (physics, audio, rendering, ...).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/application.hpp"
#include "platform/game_object.hpp"
#include "platform/input.hpp"
#include "platform/random.hpp"
#include "platform/ref.hpp"
#include "platform/routine.hpp"
#include "platform/time.hpp"

namespace fw {

// An engine service that takes part in the frame. Systems are created on first use through
// World::GetSystem<T>() and run their phases in creation order.
// [Lifetime: as long as the world; destroyed after every object, in reverse creation order]
class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
  virtual void OnInput() {}
  // After every component's FixedUpdate of one fixed step: simulate and send contact events.
  virtual void OnFixedStep(float /*dt*/) {}
  // After Update, before timers and routines (e.g. the audio mixer advancing by the frame).
  virtual void OnAfterUpdate(float /*dt*/) {}
  // Before LateUpdate: animation and inverse kinematics.
  virtual void OnAnimation() {}
  // After LateUpdate: visibility events.
  virtual void OnVisibility() {}
  virtual void OnRender() {}
  // After end-of-frame routines and the removal of destroyed objects.
  virtual void OnFrameEnd() {}
};

// The 32 physics/render layers, some named.
class LayerTable {
 public:
  LayerTable();
  // [Limit: 0..31; others are refused with an error line]
  void Define(int layer, std::string name);
  // -1 when no layer has this name (or the name is empty).
  [[nodiscard]] int NameToLayer(std::string_view name) const;
  // Empty for an unnamed layer and outside 0..31.
  [[nodiscard]] const std::string& LayerToName(int layer) const;
  // Mask with the bits of every named layer given; unknown names add nothing.
  [[nodiscard]] std::uint32_t GetMask(std::initializer_list<std::string_view> names) const;

 private:
  std::array<std::string, 32> names_;
};

inline constexpr int kIgnoreRaycastLayer = 2;
inline constexpr std::uint32_t kDefaultRaycastLayers = ~(1U << kIgnoreRaycastLayer);

class RoutineScheduler;
class TimerQueue;

// [Lifetime: outlives everything it hands out. References and pointers to objects and components
// hold until the object's removal (end of the frame of its Destroy, at once for DestroyImmediate);
// keep a Ref<T> across frames instead. Not thread-safe: one thread steps and changes a world.]
class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // ---- Objects ----
  // A new active object at the origin, optionally under a parent (keeping the local pose zero).
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // An inactive template built by running the recipe; it never receives hooks.
  GameObject& CreateTemplate(std::string name, GameObject::Recipe recipe);
  // A live copy of a template (or of any recipe-built object): the recipe runs again on a fresh
  // root, so every reference inside points at the copy's own parts. nullptr (and an error line)
  // when the object has no recipe. [Units: m for the position]
  GameObject* Instantiate(const GameObject& original, const Vector3& position, const Quaternion& rotation,
                          Transform* parent = nullptr);
  GameObject* Instantiate(const GameObject& original, Transform* parent = nullptr);
  // Removal at the end of the frame (or after `delaySeconds` of game time).
  // [Units: s, scaled game time] [Limit: >= 0; less counts as 0]
  void Destroy(GameObject& object, float delaySeconds = 0.0f);
  void Destroy(Component& component);
  // Removal now. Safe inside hook loops and routines.
  void DestroyImmediate(GameObject& object);
  void DestroyImmediate(Component& component);
  // Keeps the object (a root) through LoadScene.
  void DontDestroyOnLoad(GameObject& object);

  [[nodiscard]] GameObject* Find(std::string_view name) const;  // active objects only
  [[nodiscard]] GameObject* FindWithTag(std::string_view tag) const;
  [[nodiscard]] std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  template <class T>
  [[nodiscard]] T* FindObjectOfType(bool includeInactive = false) const {
    for (Component* c : components_) {
      if (c == nullptr || c->destroying_) continue;
      if (!includeInactive && !c->isActiveAndEnabled()) continue;
      if (auto* t = dynamic_cast<T*>(c)) return t;
    }
    return nullptr;
  }
  template <class T>
  [[nodiscard]] std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (Component* c : components_) {
      if (c == nullptr || c->destroying_) continue;
      if (!includeInactive && !c->isActiveAndEnabled()) continue;
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    }
    return out;
  }
  // Root objects in creation order (templates included).
  [[nodiscard]] std::vector<GameObject*> RootObjects() const;
  [[nodiscard]] std::size_t objectCount() const { return objects_.size(); }

  // ---- The frame ----
  // Runs one frame of `frameSeconds` real time. [Units: s] [Limit: >= 0; less counts as 0; more
  // than time.maximumDeltaTime is clamped to it before scaling]
  void Step(float frameSeconds);
  // Runs `frames` frames of `frameSeconds` each. [Limit: frames <= 0 runs none]
  void StepFrames(int frames, float frameSeconds);

  // ---- Scenes ----
  void RegisterScene(std::string name, std::function<void(World&)> builder);
  // Destroys every object not kept by DontDestroyOnLoad, then runs the scene's builder.
  // Returns false (and logs) for an unknown scene.
  bool LoadScene(std::string_view name);
  [[nodiscard]] const std::string& activeScene() const { return activeScene_; }

  // ---- Services ----
  TimeState time;
  RandomSource random;
  InputState input;
  Application application;
  LayerTable layers;

  // The system of type T, created on first use. [Lifetime: as long as the world]
  template <class T>
  T& GetSystem() {
    auto it = systemIndex_.find(std::type_index(typeid(T)));
    if (it != systemIndex_.end()) return static_cast<T&>(*systems_[it->second]);
    auto owned = std::make_unique<T>(*this);
    T& ref = *owned;
    systemIndex_.emplace(std::type_index(typeid(T)), systems_.size());
    systems_.push_back(std::move(owned));
    return ref;
  }
  // nullptr until something created it.
  template <class T>
  [[nodiscard]] T* FindSystem() const {
    auto it = systemIndex_.find(std::type_index(typeid(T)));
    return it == systemIndex_.end() ? nullptr : static_cast<T*>(systems_[it->second].get());
  }

  // Routines started and not yet finished.
  [[nodiscard]] std::size_t routineCount() const;

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;
  friend struct WorldClocks;
  friend Object* detail::ResolveSlot(const World& world, std::uint32_t slot, std::uint32_t generation);

  // One entry of the object table. The generation changes whenever the slot is reused, so that a
  // Ref to the object that left reads as absent.
  struct ObjectSlot {
    Object* object = nullptr;
    std::uint32_t generation = 1;
  };

  // Component's routine and timer calls land here.
  [[nodiscard]] RoutineScheduler& routines() { return *routines_; }
  [[nodiscard]] TimerQueue& timers() { return *timers_; }

  void Register(Object& object);
  void Unregister(Object& object);
  void RegisterComponent(Component& component);
  void UpdateActivation(GameObject& object, bool parentActive);
  void Reparent(Transform& child, Transform* newParent);
  void Release(GameObject& object);
  void NotifyEnabledChange(Component& component);
  void RunStartPass();
  // The components of one per-frame hook: those that may have it and are enabled on an active
  // object, in creation order. Removal leaves a hole; entries added during a pass that come after
  // the current one are still visited by it.
  struct HookEntry {
    std::uint64_t order = 0;
    Component* component = nullptr;  // null: a hole, closed up at the end of the frame
  };
  static std::vector<HookEntry>::iterator FindEntry(std::vector<HookEntry>& list, std::uint64_t order);
  void ListHooks(Component& component);
  void UnlistHooks(Component& component);
  void QueueStart(Component& component);
  template <class Fn>
  void RunHook(unsigned hook, Fn&& fn);
  void CloseHookHoles();
  void RunFixedSteps();
  void RemoveDestroyed();
  void DestroyNow(GameObject& object);
  void DestroyComponentNow(Component& component);
  void DisableSubtree(GameObject& object);
  void DestroySubtree(GameObject& object);
  void CompactComponents();
  GameObject& NewObject(std::string name);
  // Both Instantiate overloads: the copy is posed after its recipe ran when `pose` is given.
  GameObject* InstantiateCopy(const GameObject& original, Transform* parent,
                              const std::pair<Vector3, Quaternion>* pose);

  std::vector<ObjectSlot> slots_;
  std::vector<std::uint32_t> freeSlots_;
  std::vector<std::unique_ptr<GameObject>> objects_;
  // In creation order; null where one left, closed up once holes are half of it, so that a city's
  // worth of vehicles leaves in linear time.
  std::vector<GameObject*> roots_;
  std::size_t rootHoles_ = 0;
  void AddRoot(GameObject& object);
  void RemoveRoot(GameObject& object);
  void CloseRootHoles();
  std::vector<Component*> components_;
  bool componentsHaveHoles_ = false;
  std::array<std::vector<HookEntry>, 3> hooks_;
  std::array<std::uint64_t, 3> hookInserts_{};  // insertions so far, so that a pass can find its place
  bool hookHoles_ = false;
  std::uint64_t nextOrder_ = 0;
  std::vector<HookEntry> pendingStart_;  // enabled and not yet started, in creation order
  struct PendingDestroy {
    Ref<Object> target;
    bool isComponent = false;
    double due = 0.0;
  };
  std::vector<PendingDestroy> pendingDestroy_;
  double exactTime_ = 0.0;
  double exactUnscaledTime_ = 0.0;
  double exactFixedTime_ = 0.0;
  double accumulator_ = 0.0;
  std::unique_ptr<RoutineScheduler> routines_;
  std::unique_ptr<TimerQueue> timers_;
  std::vector<std::unique_ptr<WorldSystem>> systems_;
  std::unordered_map<std::type_index, std::size_t> systemIndex_;
  std::map<std::string, std::function<void(World&)>, std::less<>> scenes_;
  std::string activeScene_;
  bool tearingDown_ = false;
};

}  // namespace fw
