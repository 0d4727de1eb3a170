// ParticleSystem: emits short-lived particles (sparks, smoke, fire) and moves them on the CPU, so
// that their state is exact headless and a window can draw them as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/color.hpp"
#include "platform/component.hpp"
#include "platform/math.hpp"
#include "platform/random.hpp"

namespace fw {

enum class ParticleSystemStopBehavior : std::uint8_t {
  StopEmittingAndClear,  // particles vanish at once
  StopEmitting,          // particles in flight live out their lifetime
};

// Local: particles move with the object. World: they stay where they were emitted.
enum class ParticleSystemSimulationSpace : std::uint8_t { Local, World };

struct Particle {
  Vector3 position{0.0f};  // [Units: m] in the simulation space
  Vector3 velocity{0.0f};  // [Units: m/s] in the simulation space
  Color color = kWhite;
  float size = 1.0f;               // [Units: m]
  float remainingLifetime = 0.0f;  // [Units: s]
  float startLifetime = 0.0f;      // [Units: s]
};

struct ParticleBurst {
  float time = 0.0f;  // [Units: s] into each cycle
  int count = 1;      // [Limit: >= 0]
};

// Simulation runs on game time once per frame after Update (it stands still at time scale 0).
// Each step first ages and moves the particles in flight, then emits: bursts whose time falls in
// the step, and the constant rate. Play on a playing system restarts its cycle (time 0, bursts
// again) and keeps the particles in flight, so a pooled effect can be fired again before it has
// finished. Deactivating the object clears it; reactivating plays it again when playOnAwake.
class ParticleSystem final : public Component {
 public:
  struct MainModule {
    float duration = 5.0f;       // [Units: s] [Limit: > 0] one cycle
    bool loop = true;            // cycles repeat; otherwise emission ends after one cycle
    bool playOnAwake = true;     // Play whenever the object becomes active
    float startLifetime = 5.0f;  // [Units: s]
    float startSpeed = 5.0f;     // [Units: m/s]
    float startSize = 1.0f;      // [Units: m]
    Color startColor = kWhite;
    float gravityModifier = 0.0f;  // times the engine's gravity of 9.81 m/s^2 downwards
    int maxParticles = 1000;       // [Limit: >= 0] emission beyond this is dropped
    ParticleSystemSimulationSpace simulationSpace = ParticleSystemSimulationSpace::Local;
    float simulationSpeed = 1.0f;  // [Limit: >= 0]
    bool useUnscaledTime = false;  // run on real time (keeps moving at time scale 0)
  };
  struct EmissionModule {
    bool enabled = true;
    float rateOverTime = 10.0f;  // [Units: particles/s] [Limit: >= 0] constant rate
    std::vector<ParticleBurst> bursts;
  };
  // Particles leave the object's origin inside a cone around its +z axis.
  struct ShapeModule {
    bool enabled = true;
    float angle = 25.0f;  // [Units: degrees] [Limit: 0..90] half-angle of the cone
    float radius = 0.0f;  // [Units: m] disc the particles start on, across the cone's base
  };

  MainModule main;
  EmissionModule emission;
  ShapeModule shape;
  // Seed of this system's own random source (the game's random sequence is never drawn from).
  std::uint64_t randomSeed = 0x9a41c1e5ULL;

  // Starts (or restarts) emitting. Systems on inactive objects ignore it.
  void Play(bool withChildren = true);
  void Stop(bool withChildren = true,
            ParticleSystemStopBehavior behavior = ParticleSystemStopBehavior::StopEmitting);
  // Removes every particle; emission state is unchanged.
  void Clear(bool withChildren = true);
  // Emits `count` particles now, playing or not (inactive objects: nothing).
  void Emit(int count);

  // From Play until Stop, or for a non-looping system until its cycle has ended and its last
  // particle has died. Particles left by Stop(StopEmitting) live on with isPlaying false.
  [[nodiscard]] bool isPlaying() const { return playing_; }
  [[nodiscard]] bool isEmitting() const { return emitting_; }
  [[nodiscard]] bool isStopped() const { return !playing_ && particles_.empty(); }
  // Live particles, or more to come, here (and in the children when asked).
  [[nodiscard]] bool IsAlive(bool withChildren = true) const;
  [[nodiscard]] int particleCount() const { return static_cast<int>(particles_.size()); }
  [[nodiscard]] const std::vector<Particle>& particles() const { return particles_; }
  // [Units: s] Time into the current cycle.
  [[nodiscard]] float time() const { return static_cast<float>(time_); }

  // Moves the simulation on by `seconds` (the engine calls this every frame).
  void Simulate(float seconds);

  void OnEnable() override;
  void OnDisable() override;

 private:
  template <class Fn>
  void ForSelfAndChildren(bool withChildren, bool includeInactive, Fn&& fn);
  void PlaySelf();
  void EmitOne();
  void EmitSegment(double from, double to);
  void Register();

  std::vector<Particle> particles_;
  RandomSource random_;
  double time_ = 0.0;       // doubles keep long runs of frame times exact enough to count by
  double rateCarry_ = 0.0;  // fraction of a particle owed by the constant rate
  bool playing_ = false;
  bool emitting_ = false;
  bool seeded_ = false;
  bool registered_ = false;
};

}  // namespace fw
