// Generation-checked references to engine objects: a destroyed object reads as absent, never dangles.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace fw {

class World;
class Object;

// Base of everything the world owns and hands out references to (game objects and components).
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // [Lifetime: the world outlives everything it owns]
  [[nodiscard]] World& world() const { return *world_; }

 private:
  friend class World;
  template <class T>
  friend class Ref;
  World* world_ = nullptr;
  std::uint32_t slot_ = 0;
  std::uint32_t generation_ = 0;
};

namespace detail {
Object* ResolveSlot(const World& world, std::uint32_t slot, std::uint32_t generation);
// Stops the program with a message naming the type: a dead reference was dereferenced.
[[noreturn]] void DeadRefDereferenced(const char* type);
}  // namespace detail

// A reference to a world-owned object of type T. Get() returns nullptr once the object is gone.
// [Lifetime: must not outlive the world it was taken in: every Get() reads that world's object
// table. A pointer from Get() holds until the object is removed: at the end of the frame of its
// Destroy, at once for DestroyImmediate; keep the Ref, not the pointer, across frames.]
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  Ref(T* object) {        // NOLINT(google-explicit-constructor)
    if (object == nullptr) return;
    const Object& base = *object;
    world_ = base.world_;
    slot_ = base.slot_;
    generation_ = base.generation_;
  }
  Ref(T& object) : Ref(&object) {}  // NOLINT(google-explicit-constructor)
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
      : Ref(other.Get()) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] T* Get() const {
    if (world_ == nullptr) return nullptr;
    return static_cast<T*>(detail::ResolveSlot(*world_, slot_, generation_));
  }
  [[nodiscard]] bool IsAlive() const { return Get() != nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
  // Checked builds (debug, sanitizers) stop at a dereference of a dead reference, where it happens,
  // rather than at whatever the null pointer reaches later. Test with IsAlive() first.
  T* operator->() const { return Live(); }
  T& operator*() const { return *Live(); }
  void Reset() { *this = Ref(); }

  friend bool operator==(const Ref& a, const Ref& b) {
    return a.world_ == b.world_ && a.slot_ == b.slot_ && a.generation_ == b.generation_;
  }
  friend bool operator==(const Ref& a, std::nullptr_t) { return !a.IsAlive(); }
  // True when both name the same slot (and so the same object while it lives).
  [[nodiscard]] std::uint64_t Key() const { return (std::uint64_t{slot_} << 32U) | generation_; }

 private:
  T* Live() const {
    T* const object = Get();
#ifdef FERROWYN_CHECKED_REFS
    if (object == nullptr) detail::DeadRefDereferenced(typeid(T).name());
#endif
    return object;
  }

  World* world_ = nullptr;
  std::uint32_t slot_ = 0;
  std::uint32_t generation_ = 0;
};

}  // namespace fw
