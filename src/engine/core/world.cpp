// World: object table, activation, destruction, templates, scenes and the frame.
#include "platform/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/routine_scheduler.hpp"
#include "engine/core/timer_queue.hpp"
#include "platform/log.hpp"

namespace fw {

// The generation tells a slot's present object from earlier ones: after the object in slot 3,
// generation 1, is unregistered the slot moves to generation 2, so an old reference (3, 1) gives
// nullptr even when the slot is in use again.
Object* detail::ResolveSlot(const World& world, std::uint32_t slot, std::uint32_t generation) {
  if (slot >= world.slots_.size()) return nullptr;
  const World::ObjectSlot& s = world.slots_[slot];
  return s.generation == generation ? s.object : nullptr;
}

void detail::DeadRefDereferenced(const char* type) {
  std::fprintf(stderr, "Ref<%s> dereferenced after its object was destroyed\n", type);
  std::abort();
}

// ---- Layers ----

LayerTable::LayerTable() {
  names_[0] = "Default";
  names_[1] = "TransparentFX";
  names_[2] = "Ignore Raycast";
  names_[4] = "Water";
  names_[5] = "UI";
}

void LayerTable::Define(int layer, std::string name) {
  if (layer < 0 || layer > 31) {
    Log::Error("Layer {} is outside 0..31", layer);
    return;
  }
  names_[static_cast<std::size_t>(layer)] = std::move(name);
}

int LayerTable::NameToLayer(std::string_view name) const {
  // Without this check an empty name would match the first layer that has no name, such as 3
  // before it is defined.
  if (name.empty()) return -1;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

const std::string& LayerTable::LayerToName(int layer) const {
  // The function returns a reference, so the empty result needs storage that outlives the call.
  static const std::string kNone;
  if (layer < 0 || layer > 31) return kNone;
  return names_[static_cast<std::size_t>(layer)];
}

// Sets one bit per layer: "Default" and "Water" under their initial names give 1 | 16 = 17.
// Unknown names add nothing.
std::uint32_t LayerTable::GetMask(std::initializer_list<std::string_view> names) const {
  std::uint32_t mask = 0;
  for (const std::string_view n : names) {
    const int l = NameToLayer(n);
    if (l >= 0) mask |= 1U << static_cast<unsigned>(l);
  }
  return mask;
}

// ---- Construction ----

World::World()
    : routines_(std::make_unique<RoutineScheduler>(*this)), timers_(std::make_unique<TimerQueue>()) {}

World::~World() {
  tearingDown_ = true;
  // Objects first, while the systems they unregister from still exist.
  while (!roots_.empty()) {
    // DestroyImmediate turns the root's entry into a hole through RemoveRoot, so the loop makes
    // progress; nullptr entries are holes left by roots that went earlier.
    if (GameObject* last = roots_.back()) {
      DestroyImmediate(*last);
    } else {
      roots_.pop_back();
      --rootHoles_;
    }
  }
  // Not before the objects are gone, since their destruction still calls StopAllOf and CancelAll.
  routines_.reset();
  timers_.reset();
  while (!systems_.empty()) systems_.pop_back();
}

// Takes the slot freed last, if there is one, and keeps the generation Unregister left there,
// which sets the new object apart from the slot's former ones.
void World::Register(Object& object) {
  std::uint32_t slot = 0;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back({});
  }
  slots_[slot].object = &object;
  object.world_ = this;
  object.slot_ = slot;
  object.generation_ = slots_[slot].generation;
}

void World::Unregister(Object& object) {
  ObjectSlot& s = slots_[object.slot_];
  // A slot that no longer names this object is left alone, so a second call cannot free it twice.
  if (s.object != &object) return;
  s.object = nullptr;
  if (++s.generation == 0) s.generation = 1;  // generation 0 never names a live object
  freeSlots_.push_back(object.slot_);
}

void World::RegisterComponent(Component& component) {
  Register(component);
  if (!component.hooked_) return;
  component.listIndex_ = components_.size();
  // Rises with each registration and is the sort key of the hook lists and the start queue, so
  // hooks run in registration order however often a component is disabled and enabled.
  component.order_ = ++nextOrder_;
  components_.push_back(&component);
}

std::vector<World::HookEntry>::iterator World::FindEntry(std::vector<HookEntry>& list, std::uint64_t order) {
  return std::lower_bound(list.begin(), list.end(), order,
                          [](const HookEntry& e, std::uint64_t o) { return e.order < o; });
}

// Enters the component in the list of each frame hook it may have. A bit in hookless_ says the
// hook is known to do nothing, a bit in hookListed_ that the entry exists already.
void World::ListHooks(Component& c) {
  if (!c.hooked_) return;
  for (unsigned h = 0; h < Component::kFrameHooks; ++h) {
    const auto bit = static_cast<std::uint8_t>(1U << h);
    if ((c.hookless_ & bit) != 0 || (c.hookListed_ & bit) != 0) continue;
    c.hookListed_ = static_cast<std::uint8_t>(c.hookListed_ | bit);
    std::vector<HookEntry>& list = hooks_[h];
    // A newly registered component has the highest order and is simply appended; the search is for
    // older ones that are enabled again.
    if (list.empty() || list.back().order < c.order_) {
      list.push_back({c.order_, &c});
      continue;
    }
    const auto at = FindEntry(list, c.order_);
    if (at != list.end() && at->order == c.order_) {
      at->component = &c;  // its own hole, not yet closed
    } else {
      list.insert(at, {c.order_, &c});
      // Tells a running RunHook that its index may have moved. Appending or refilling a hole moves
      // nothing and is not counted.
      ++hookInserts_[h];
    }
  }
  // Start would only open frame hooks that the component does not have.
  constexpr std::uint8_t kNothingToStart =
      ((1U << Component::kFrameHooks) - 1U) | (1U << Component::kStartHook);
  // Queued unless Start and all the frame hooks are known to be absent. With any frame hook left
  // it must pass the start pass, because RunHook skips components without started_.
  if (!c.started_ && (c.hookless_ & kNothingToStart) != kNothingToStart) QueueStart(c);
}

// Blanks the entries instead of erasing them, so that a RunHook in progress keeps valid indices.
// CloseHookHoles removes the blanks at the end of the frame.
void World::UnlistHooks(Component& c) {
  for (unsigned h = 0; h < Component::kFrameHooks; ++h) {
    const auto bit = static_cast<std::uint8_t>(1U << h);
    if ((c.hookListed_ & bit) == 0) continue;
    c.hookListed_ = static_cast<std::uint8_t>(c.hookListed_ & ~bit);
    const auto at = FindEntry(hooks_[h], c.order_);
    if (at != hooks_[h].end() && at->order == c.order_) at->component = nullptr;
    hookHoles_ = true;
  }
  if (c.startQueued_) {
    c.startQueued_ = false;
    const auto at = FindEntry(pendingStart_, c.order_);
    if (at != pendingStart_.end() && at->order == c.order_) at->component = nullptr;
  }
}

// Keeps the queue sorted by order: with 4 and 9 waiting, 6 goes between them.
void World::QueueStart(Component& c) {
  if (c.startQueued_) return;
  c.startQueued_ = true;
  if (pendingStart_.empty() || pendingStart_.back().order < c.order_) {
    pendingStart_.push_back({c.order_, &c});
  } else {
    pendingStart_.insert(FindEntry(pendingStart_, c.order_), {c.order_, &c});
  }
}

void World::CloseHookHoles() {
  if (!hookHoles_) return;
  hookHoles_ = false;
  for (std::vector<HookEntry>& list : hooks_) {
    std::erase_if(list, [](const HookEntry& e) { return e.component == nullptr; });
  }
}

GameObject& World::NewObject(std::string name) {
  auto owned = std::make_unique<GameObject>();
  GameObject& go = *owned;
  go.name = std::move(name);
  go.components_.reserve(2);  // the transform and, most often, one more: one allocation, not two
  // The object's own position in the store, which lets Release remove it without a search.
  go.storeIndex_ = objects_.size();
  objects_.push_back(std::move(owned));
  Register(go);
  auto transform = std::make_unique<Transform>();
  // Keeps transforms out of the component list and the hook lists: RegisterComponent and ListHooks
  // both return early without this flag.
  transform->hooked_ = false;
  go.transform_ = transform.get();
  go.Attach(std::move(transform));
  return go;
}

GameObject& World::CreateObject(std::string name, GameObject* parent) {
  GameObject& go = NewObject(std::move(name));
  if (parent != nullptr) {
    go.isTemplate_ = parent->isTemplate_;
    // Reparent also sets the activation from the parent; a root has to do so itself below.
    Reparent(go.transform(), &parent->transform());
  } else {
    AddRoot(go);
    UpdateActivation(go, true);
  }
  return go;
}

GameObject& World::CreateTemplate(std::string name, GameObject::Recipe recipe) {
  GameObject& root = NewObject(std::move(name));
  root.isTemplate_ = true;
  // Stays set, so the template and everything under it remain inactive and no Awake or OnEnable
  // runs on them.
  root.suppressed_ = true;
  root.recipe_ = std::move(recipe);
  AddRoot(root);
  if (root.recipe_) root.recipe_(root);
  // Catches objects the recipe brought in without CreateObject's parent argument, which is what
  // passes the mark on otherwise.
  root.VisitHierarchy(true, [](const GameObject& go) {
    const_cast<GameObject&>(go).isTemplate_ = true;
    return true;
  });
  return root;
}

GameObject* World::Instantiate(const GameObject& original, Transform* parent) {
  return InstantiateCopy(original, parent, nullptr);
}

GameObject* World::Instantiate(const GameObject& original, const Vector3& position,
                               const Quaternion& rotation, Transform* parent) {
  const std::pair<Vector3, Quaternion> pose{position, rotation};
  return InstantiateCopy(original, parent, &pose);
}

// Builds the copy by running the recipe again on a new object, not by copying the original's
// state: apart from the name, changes made to the original after its recipe ran do not carry over.
GameObject* World::InstantiateCopy(const GameObject& original, Transform* parent,
                                   const std::pair<Vector3, Quaternion>* pose) {
  if (!original.recipe_) {
    Log::Error("Cannot instantiate '{}': it was not made from a template", original.name);
    return nullptr;
  }
  GameObject::Recipe recipe = original.recipe_;  // the original may be destroyed by the recipe
  GameObject& root = NewObject(original.name);
  // Holds activation back while the recipe adds components and children, so their Awake and
  // OnEnable find the object complete and at its final pose.
  root.suppressed_ = true;
  // Lets the copy serve as an original for further instances.
  root.recipe_ = recipe;
  if (parent != nullptr) {
    Reparent(root.transform(), parent);
  } else {
    AddRoot(root);
  }
  recipe(root);
  // After the recipe, so the requested world pose wins over one the recipe sets.
  if (pose != nullptr) root.transform().SetPositionAndRotation(pose->first, pose->second);
  root.suppressed_ = false;
  // Read from the transform and not from the argument, since the recipe may have moved the root to
  // another parent.
  const Transform* p = root.transform().parent();
  UpdateActivation(root, p == nullptr || p->gameObject().activeInHierarchy_);
  return &root;
}

// ---- Hierarchy and activation ----

void World::Reparent(Transform& child, Transform* newParent) {
  // Changes the links only: the local pose stays as it is, and nothing looks for cycles. SetParent
  // does both jobs before and after its call here.
  GameObject& go = child.gameObject();
  if (child.parent_ != nullptr) {
    auto& sib = child.parent_->children_;
    sib.erase(std::find(sib.begin(), sib.end(), &child));
  } else if (go.isRoot_) {
    RemoveRoot(go);
  }
  child.parent_ = newParent;
  if (newParent != nullptr) {
    newParent->children_.push_back(&child);
  } else if (!go.destroying_) {
    AddRoot(go);
  }
  child.MarkDirty();
  UpdateActivation(go, newParent == nullptr || newParent->gameObject().activeInHierarchy_);
}

// Recomputes whether the object is active and, on a change, runs the hooks of its components and
// then goes down to the children. An unchanged result ends the walk, since the children depend on
// this object only through that flag.
void World::UpdateActivation(GameObject& object, bool parentActive) {
  const bool now = object.activeSelf_ && !object.suppressed_ && !object.destroying_ && parentActive;
  if (now == object.activeInHierarchy_) return;
  object.activeInHierarchy_ = now;
  // Index loops: hooks may add components or children while we walk.
  for (std::size_t i = 0; i < object.components_.size(); ++i) {
    Component& c = *object.components_[i];
    // Awake runs once, on first activation, even for a disabled component. Awake and OnEnable
    // alternate per component: the first has had both before the second gets its Awake.
    if (now && !c.awoken_ && !c.destroying_) {
      c.awoken_ = true;
      c.Awake();
      if (!object.activeInHierarchy_) return;  // Awake deactivated us; that call did the rest
    }
    NotifyEnabledChange(c);
    // Routines end when the object goes inactive. Disabling only the component runs
    // NotifyEnabledChange, which leaves them alone.
    if (!now && c.routineCount_ > 0) routines_->StopAllOf(c);
  }
  // A copy, because hooks may change the child list. A child that has moved to another parent is
  // skipped, as Reparent has updated it already.
  const std::vector<Transform*> children = object.transform_->children_;
  for (Transform* child : children) {
    // Passes the current flag and not now, since a hook may have changed it in the meantime.
    if (child->parent_ == object.transform_) UpdateActivation(child->gameObject(), object.activeInHierarchy_);
  }
}

// Compares the wanted state with the one last announced, so repeated calls do nothing and OnEnable
// and OnDisable alternate.
void World::NotifyEnabledChange(Component& c) {
  const bool should = c.owner_->activeInHierarchy_ && c.enabled_ && c.awoken_ && !c.destroying_;
  if (should == c.enabledNotified_) return;
  // Recorded before the hook runs, so a component that toggles itself inside OnEnable or OnDisable
  // is seen as a new change.
  c.enabledNotified_ = should;
  if (should) {
    ListHooks(c);
  } else {
    UnlistHooks(c);
  }
  if (should) {
    c.OnEnable();
  } else {
    c.OnDisable();
  }
}

// ---- Destruction ----

void World::Destroy(GameObject& object, float delaySeconds) {
  // Due on scaled game time and carried out by RemoveDestroyed: at time 10 a delay of 2.5 falls
  // due at 12.5, at the end of the first frame to reach it. Zero or less means the next such
  // sweep.
  pendingDestroy_.push_back({Ref<Object>(&object), false, exactTime_ + std::max(0.0f, delaySeconds)});
}

void World::Destroy(Component& component) {
  pendingDestroy_.push_back({Ref<Object>(&component), true, exactTime_});
}

void World::DontDestroyOnLoad(GameObject& object) {
  // LoadScene looks at the flag on roots only, so a request for a child keeps its whole hierarchy.
  object.transform().root().gameObject().dontDestroyOnLoad_ = true;
}

void World::DestroyImmediate(GameObject& object) {
  if (object.destroying_) return;
  // The whole subtree is marked before any hook runs. From then on UpdateActivation and
  // NotifyEnabledChange refuse to switch anything in it on, and a hook that destroys one of these
  // objects again returns at once.
  object.VisitHierarchy(true, [](const GameObject& go) {
    const_cast<GameObject&>(go).destroying_ = true;
    for (const auto& c : go.components_) c->destroying_ = true;
    return true;
  });
  // OnDisable for the subtree, then OnDestroy, then the memory.
  object.activeSelf_ = false;
  DisableSubtree(object);
  DestroySubtree(object);
  // Takes the object out of its parent's child list or the root list before its memory goes;
  // otherwise a dangling pointer would stay there.
  Reparent(object.transform(), nullptr);
  Release(object);
}

void World::DisableSubtree(GameObject& object) {
  const bool was = object.activeInHierarchy_;
  // Cleared before the hooks, so OnDisable already sees the object as inactive.
  object.activeInHierarchy_ = false;
  if (was) {
    for (std::size_t i = 0; i < object.components_.size(); ++i) {
      Component& c = *object.components_[i];
      // Only components that were told of being enabled get OnDisable, which keeps the pairs
      // matched.
      if (c.enabledNotified_) {
        c.enabledNotified_ = false;
        UnlistHooks(c);
        c.OnDisable();
      }
    }
  }
  const std::vector<Transform*> children = object.transform_->children_;
  for (Transform* child : children) DisableSubtree(child->gameObject());
}

void World::DestroySubtree(GameObject& object) {
  for (std::size_t i = 0; i < object.components_.size(); ++i) {
    Component& c = *object.components_[i];
    // A component that never had Awake gets no OnDestroy. Routines and timers are cleared
    // afterwards, so a timer added inside OnDestroy is cancelled too.
    if (c.awoken_) c.OnDestroy();
    if (c.routineCount_ > 0) routines_->StopAllOf(c);
    if (c.hadTimers_) timers_->CancelAll(c);
  }
  const std::vector<Transform*> children = object.transform_->children_;
  for (Transform* child : children) DestroySubtree(child->gameObject());
}

// Frees children before their parent. Hooks have all run by now; this takes each object out of the
// tables and then deletes it.
void World::Release(GameObject& object) {
  for (Transform* child : object.transform_->children_) {
    child->parent_ = nullptr;
    Release(child->gameObject());
  }
  object.transform_->children_.clear();
  for (const auto& c : object.components_) {
    if (c->hookListed_ != 0 || c->startQueued_) UnlistHooks(*c);
    if (c->hooked_ && c->listIndex_ < components_.size() && components_[c->listIndex_] == c.get()) {
      // Left as a hole so that the other components keep their listIndex_; CompactComponents
      // closes it later.
      components_[c->listIndex_] = nullptr;
      ++componentHoles_;
    }
    Unregister(*c);
  }
  Unregister(object);
  const std::size_t index = object.storeIndex_;
  // Moves the last object into the gap instead of shifting all that follow: with five objects,
  // removing index 1 puts the one from index 4 there. The store therefore does not keep creation
  // order.
  if (index != objects_.size() - 1) {
    std::swap(objects_[index], objects_.back());
    objects_[index]->storeIndex_ = index;
  }
  objects_.pop_back();  // frees the object and its components
}

void World::DestroyImmediate(Component& component) {
  // Every object relies on its transform for the hierarchy, so that goes only with the object
  // itself.
  if (&component == component.owner_->transform_) {
    Log::Error("A transform cannot be removed from '{}'", component.owner_->name);
    return;
  }
  if (component.destroying_) return;
  component.destroying_ = true;
  if (component.enabledNotified_) {
    component.enabledNotified_ = false;
    UnlistHooks(component);
    component.OnDisable();
  }
  if (component.awoken_) component.OnDestroy();
  if (component.routineCount_ > 0) routines_->StopAllOf(component);
  if (component.hadTimers_) timers_->CancelAll(component);
  if (component.hookListed_ != 0 || component.startQueued_) UnlistHooks(component);
  if (component.hooked_ && components_[component.listIndex_] == &component) {
    components_[component.listIndex_] = nullptr;
    ++componentHoles_;
  }
  Unregister(component);
  auto& list = component.owner_->components_;
  // Comes last because it deletes the component that the steps above still read.
  std::erase_if(list, [&](const std::unique_ptr<Component>& c) { return c.get() == &component; });
}

void World::RemoveDestroyed() {
  // Destruction hooks may destroy more; index loop picks those up in the same frame.
  for (std::size_t i = 0; i < pendingDestroy_.size(); ++i) {
    if (pendingDestroy_[i].due > exactTime_) continue;
    // Target and kind are copied out first, because a destruction hook may append to the list and
    // reallocate it.
    Object* target = pendingDestroy_[i].target.Get();
    const bool isComponent = pendingDestroy_[i].isComponent;
    // An emptied target marks the entry as done for the erase at the end, which also drops entries
    // whose object died in another way. Entries not yet due keep a living target and stay.
    pendingDestroy_[i].target.Reset();
    if (target == nullptr) continue;
    if (isComponent) {
      DestroyImmediate(static_cast<Component&>(*target));
    } else {
      DestroyImmediate(static_cast<GameObject&>(*target));
    }
  }
  std::erase_if(pendingDestroy_, [](const PendingDestroy& p) { return !p.target.IsAlive(); });
}

void World::CompactComponents() {
  // Closing up rewrites the index of every component after the first hole: only once the holes
  // are half of the list, so that a frame that destroys a few does not pay for all of them.
  if (componentHoles_ == 0 || componentHoles_ * 2 < components_.size()) return;
  componentHoles_ = 0;
  std::size_t out = 0;
  for (Component* c : components_) {
    if (c == nullptr) continue;
    c->listIndex_ = out;
    // The write position never passes the read position, so the list can be closed in place and in
    // order.
    components_[out++] = c;
  }
  components_.resize(out);
}

// ---- Lookup ----

GameObject* World::Find(std::string_view name) const {
  // Searches the whole store and returns the first match, which need not be the oldest object.
  // Inactive objects are passed over, templates among them.
  for (const auto& go : objects_) {
    if (go->activeInHierarchy_ && !go->destroying_ && go->name == name) return go.get();
  }
  return nullptr;
}

GameObject* World::FindWithTag(std::string_view tag) const {
  for (const auto& go : objects_) {
    if (go->activeInHierarchy_ && !go->destroying_ && go->tag == tag) return go.get();
  }
  return nullptr;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (const auto& go : objects_) {
    if (go->activeInHierarchy_ && !go->destroying_ && go->tag == tag) out.push_back(go.get());
  }
  return out;
}

std::vector<GameObject*> World::RootObjects() const {
  std::vector<GameObject*> out;
  out.reserve(roots_.size() - rootHoles_);
  for (GameObject* go : roots_) {
    if (go != nullptr) out.push_back(go);
  }
  return out;
}

void World::AddRoot(GameObject& object) {
  object.isRoot_ = true;
  object.rootIndex_ = roots_.size();
  roots_.push_back(&object);
}

void World::RemoveRoot(GameObject& object) {
  object.isRoot_ = false;
  roots_[object.rootIndex_] = nullptr;
  // Closed once more than half are holes: of 4 entries, the third removal does it. The roots keep
  // their order.
  if (++rootHoles_ * 2 > roots_.size()) CloseRootHoles();
}

void World::CloseRootHoles() {
  std::size_t kept = 0;
  for (GameObject* go : roots_) {
    if (go == nullptr) continue;
    go->rootIndex_ = kept;
    roots_[kept++] = go;
  }
  roots_.resize(kept);
  rootHoles_ = 0;
}

std::size_t World::routineCount() const { return routines_->count(); }

// ---- Scenes ----

void World::RegisterScene(std::string name, std::function<void(World&)> builder) {
  scenes_[std::move(name)] = std::move(builder);
}

// Destroys the roots not marked to stay, then runs the builder. An unknown name returns before
// anything is touched.
bool World::LoadScene(std::string_view name) {
  const auto it = scenes_.find(name);
  if (it == scenes_.end()) {
    Log::Error("Scene '{}' is not registered", name);
    return false;
  }
  const std::vector<GameObject*> roots = RootObjects();
  // References rather than pointers, since destroying one root can run hooks that destroy another;
  // Get then gives nullptr for it.
  std::vector<Ref<GameObject>> doomed;
  for (GameObject* go : roots) {
    if (!go->dontDestroyOnLoad_) doomed.emplace_back(go);
  }
  for (const Ref<GameObject>& r : doomed) {
    if (GameObject* go = r.Get()) DestroyImmediate(*go);
  }
  activeScene_ = it->first;
  // A copy, so that the builder may register a scene under its own name without replacing the
  // function that is running.
  const auto builder = it->second;
  builder(*this);
  return true;
}

// ---- The frame ----

template <class Fn>
void World::RunHook(unsigned hook, Fn&& fn) {
  std::vector<HookEntry>& list = hooks_[hook];
  const auto bit = static_cast<std::uint8_t>(1U << hook);
  // The size is read on each turn, so entries added further on are reached in this pass, provided
  // they have had their Start.
  for (std::size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i].component;
    if (c == nullptr || !c->started_ || !c->enabled_ || !c->owner_->activeInHierarchy_ || c->destroying_)
      continue;
    // Saved before the call, because the component may be destroyed in it and must not be read
    // afterwards to find the place again.
    const std::uint64_t order = c->order_;
    const std::uint64_t inserts = hookInserts_[hook];
    fn(*c);
    // Entries added meanwhile may have moved this one along: find it again.
    if (hookInserts_[hook] != inserts) i = static_cast<std::size_t>(FindEntry(list, order) - list.begin());
    // Still listed means still alive; the do-nothing default leaves the list for good.
    if (i < list.size() && list[i].component == c && (c->hookless_ & bit) != 0) {
      c->hookListed_ = static_cast<std::uint8_t>(c->hookListed_ & ~bit);
      list[i].component = nullptr;
      hookHoles_ = true;
    }
  }
}

void World::RunStartPass() {
  if (pendingStart_.empty()) return;
  std::vector<HookEntry> pending;
  // Components queued by a Start go into the emptied queue and wait for the next pass.
  pending.swap(pendingStart_);
  for (const HookEntry& e : pending) {
    Component* c = e.component;
    if (c == nullptr || !c->startQueued_) continue;
    c->startQueued_ = false;
    // One that is not enabled now is queued again when it is.
    if (c->started_ || !c->isActiveAndEnabled() || !c->awoken_) continue;
    c->started_ = true;
    c->Start();
  }
}

// Spends the accumulated time in equal steps: 0.05 s at a step of 0.02 runs two, keeps 0.01 for
// the next frame and sets the interpolation to 0.5.
void World::RunFixedSteps() {
  // The lower bound keeps a zero or negative setting from making the loop endless.
  const double fixed = std::max(1e-4, static_cast<double>(time.fixedDeltaTime));
  const float frameDelta = time.deltaTime;
  int steps = 0;
  // The tolerance lets a sum that rounding left just short of a step still count as one; the max
  // below then stops the remainder from going negative.
  while (accumulator_ + 1e-7 >= fixed) {
    if (steps >= std::max(1, time.maxFixedStepsPerFrame)) {
      // At the cap the whole steps still owed are dropped and only the fraction is kept, so one
      // long frame does not burden those after it: 0.05 left at 0.02 becomes 0.01.
      accumulator_ = std::fmod(accumulator_, fixed);
      break;
    }
    time.inFixedStep = true;
    // FixedUpdate reads the step length as deltaTime; the frame's own value is put back after the
    // loop.
    time.deltaTime = static_cast<float>(fixed);
    RunHook(Component::kFixedUpdateHook, [](Component& c) { c.FixedUpdate(); });
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnFixedStep(static_cast<float>(fixed));
    exactFixedTime_ += fixed;
    time.fixedTime = static_cast<float>(exactFixedTime_);
    accumulator_ = std::max(0.0, accumulator_ - fixed);
    ++steps;
  }
  time.inFixedStep = false;
  time.deltaTime = frameDelta;
  time.fixedInterpolation = static_cast<float>(std::clamp(accumulator_ / fixed, 0.0, 1.0));
}

void World::Step(float frameSeconds) {
  frameSeconds = std::max(0.0f, frameSeconds);
  ++time.frameCount;
  time.unscaledDeltaTime = frameSeconds;
  // Time is summed in a double and the public float is taken from it, so small frame times are not
  // lost as the total grows.
  exactUnscaledTime_ += frameSeconds;
  time.unscaledTime = static_cast<float>(exactUnscaledTime_);
  // The cap applies before the scale: a frame of 0.5 s with a maximum of 0.1 and a scale of 0.5
  // advances game time by 0.05, unscaled time by 0.5. At scale 0 game time stands still while
  // Update still runs.
  const float scaled = std::min(frameSeconds, time.maximumDeltaTime) * std::max(0.0f, time.timeScale);
  time.deltaTime = scaled;
  exactTime_ += scaled;
  time.time = static_cast<float>(exactTime_);

  // 1. Input.
  input.BeginFrame();
  for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnInput();

  // 2. Fixed steps.
  RunStartPass();
  // Follows a start pass, so that new components get Start before their first FixedUpdate; the
  // second pass below serves those enabled during the fixed steps.
  accumulator_ += scaled;
  RunFixedSteps();

  // 3. Start, then Update.
  RunStartPass();
  RunHook(Component::kUpdateHook, [](Component& c) { c.Update(); });
  for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnAfterUpdate(scaled);

  // 4. Timers and routines.
  timers_->RunDue(exactTime_);
  routines_->ResumeFramePhase();

  // 5. Animation, LateUpdate.
  for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnAnimation();
  RunHook(Component::kLateUpdateHook, [](Component& c) { c.LateUpdate(); });

  // 6. Visibility and rendering.
  for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnVisibility();
  for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnRender();

  // 7. End of frame.
  routines_->ResumeEndOfFrame();
  // Behind the routines, so that what they destroy still goes this frame, and ahead of the two
  // compactions, which close the holes it leaves.
  RemoveDestroyed();
  CompactComponents();
  CloseHookHoles();
  for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->OnFrameEnd();
}

void World::StepFrames(int frames, float frameSeconds) {
  for (int i = 0; i < frames; ++i) Step(frameSeconds);
}

}  // namespace fw
