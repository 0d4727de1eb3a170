// ParticleSystem: play and stop, emission by bursts and constant rate, and the particles' motion.
#include "platform/particle_system.hpp"

#include <algorithm>
#include <cmath>

#include "engine/render/particle_simulation.hpp"
#include "platform/game_object.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {
// A system is a list of particles plus an emission clock, both moved on by Simulate, which
// ParticleSimulation calls for registered systems. Simulate first ages and moves the particles,
// then walks the clock forward in stretches that EmitSegment turns into calls of EmitOne. The flag
// emitting_ lets the clock run, while playing_ outlasts it until the last particle has gone,
// unless Stop clears both. Play, Emit and OnEnable register the system; OnDisable clears its
// particles and takes it off the list.
constexpr Vector3 kGravity{0.0f, -9.81f, 0.0f};
// Lifetimes left below this are over: frame times summed in floats fall short by a few ulps.
constexpr float kLifetimeEpsilon = 1e-5f;
}  // namespace

template <class Fn>
void ParticleSystem::ForSelfAndChildren(bool withChildren, bool includeInactive, Fn&& fn) {
  if (!withChildren) {
    fn(*this);
    return;
  }
  for (ParticleSystem* s : gameObject().GetComponentsInChildren<ParticleSystem>(includeInactive)) fn(*s);
}

void ParticleSystem::Register() {
  if (registered_) return;
  registered_ = true;
  world().GetSystem<ParticleSimulation>().Add(*this);
}

void ParticleSystem::PlaySelf() {
  if (!gameObject().activeInHierarchy()) return;
  playing_ = true;
  emitting_ = true;
  time_ = 0.0;
  rateCarry_ = 0.0;
  Register();
}

void ParticleSystem::Play(bool withChildren) {
  ForSelfAndChildren(withChildren, false, [](ParticleSystem& s) { s.PlaySelf(); });
}

void ParticleSystem::Stop(bool withChildren, ParticleSystemStopBehavior behavior) {
  ForSelfAndChildren(withChildren, true, [behavior](ParticleSystem& s) {
    // Particles left in flight still age and move, because Simulate does not look at playing_ and
    // the system stays registered.
    s.playing_ = false;
    s.emitting_ = false;
    s.time_ = 0.0;
    s.rateCarry_ = 0.0;
    if (behavior == ParticleSystemStopBehavior::StopEmittingAndClear) s.particles_.clear();
  });
}

void ParticleSystem::Clear(bool withChildren) {
  ForSelfAndChildren(withChildren, true, [](ParticleSystem& s) {
    s.particles_.clear();
    if (!s.emitting_) s.playing_ = false;
  });
}

// One-off particles leave the clock and both flags alone, so a stopped system can emit too.
void ParticleSystem::Emit(int count) {
  if (!gameObject().activeInHierarchy()) return;
  Register();
  for (int i = 0; i < count; ++i) EmitOne();
}

bool ParticleSystem::IsAlive(bool withChildren) const {
  if (emitting_ || !particles_.empty()) return true;
  if (!withChildren) return false;
  for (const ParticleSystem* s : gameObject().GetComponentsInChildren<ParticleSystem>(true)) {
    if (s->emitting_ || !s->particles_.empty()) return true;
  }
  return false;
}

void ParticleSystem::EmitOne() {
  if (static_cast<int>(particles_.size()) >= std::max(0, main.maxParticles)) return;
  // Seeding waits for the first particle, so a randomSeed set before then takes effect; a later
  // Play continues the sequence.
  if (!seeded_) {
    seeded_ = true;
    random_.Seed(randomSeed);
  }
  Vector3 position{0.0f};
  Vector3 direction = kForward;
  if (shape.enabled) {
    // Uniform over the disc and over the cone's solid angle.
    const float r = std::max(0.0f, shape.radius) * std::sqrt(random_.value());
    const float around = random_.Range(0.0f, 2.0f * kPi);
    position = {r * std::cos(around), r * std::sin(around), 0.0f};
    const float cosMax = std::cos(Clamp(shape.angle, 0.0f, 90.0f) * kDeg2Rad);
    // Equal steps in the cosine cover equal areas of the sphere. At 60 degrees cosMax is 0.5, and
    // a draw of 0.5 gives 0.75, about 41 degrees off the axis.
    const float cosTheta = 1.0f - random_.value() * (1.0f - cosMax);
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    const float phi = random_.Range(0.0f, 2.0f * kPi);
    direction = {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
  }
  Particle p;
  p.velocity = direction * main.startSpeed;
  // World-space particles are placed once, here, so moving the emitter later does not drag them
  // along.
  if (main.simulationSpace == ParticleSystemSimulationSpace::World) {
    p.position = transform().TransformPoint(position);
    p.velocity = transform().TransformDirection(p.velocity);
  } else {
    p.position = position;
  }
  p.color = main.startColor;
  p.size = main.startSize;
  p.startLifetime = std::max(0.0f, main.startLifetime);
  p.remainingLifetime = p.startLifetime;
  if (p.remainingLifetime > 0.0f) particles_.push_back(p);
}

void ParticleSystem::EmitSegment(double from, double to) {
  if (!emission.enabled || to <= from) return;
  for (const ParticleBurst& b : emission.bursts) {
    // The stretch includes its start but not its end, so a burst on the border of two steps fires
    // once.
    if (b.time >= from && b.time < to) {
      for (int i = 0; i < b.count; ++i) EmitOne();
    }
  }
  // Fractions carry over: 30 per second over 0.05 s is 1.5, so one particle now and two in the
  // next such step.
  rateCarry_ += std::max(0.0f, emission.rateOverTime) * (to - from);
  const double whole = std::floor(rateCarry_);
  rateCarry_ -= whole;
  for (int i = 0; i < static_cast<int>(whole); ++i) EmitOne();
}

void ParticleSystem::Simulate(float seconds) {
  if (!(seconds > 0.0f)) return;
  // Age and move what is in flight first, so that new particles start with their full lifetime.
  Vector3 gravity = kGravity * main.gravityModifier;
  if (main.simulationSpace == ParticleSystemSimulationSpace::Local)
    gravity = transform().InverseTransformDirection(gravity);
  std::erase_if(particles_, [&](Particle& p) {
    p.remainingLifetime -= seconds;
    if (p.remainingLifetime <= kLifetimeEpsilon) return true;
    p.velocity += gravity * seconds;
    p.position += p.velocity * seconds;
    return false;
  });

  if (emitting_) {
    // The floor keeps the loop below finite: a looping system of zero duration would never use up
    // remaining.
    const double duration = std::max(1e-3f, main.duration);
    double remaining = seconds;
    while (remaining > 0.0 && emitting_) {
      // With duration 1, time_ 0.9 and a step of 0.25, a looping system emits for 0.9 to 1.0, then
      // for 0 to 0.15.
      const double end = std::min(duration, time_ + remaining);
      EmitSegment(time_, end);
      remaining -= end - time_;
      time_ = end;
      if (time_ < duration) break;
      if (main.loop) {
        time_ = 0.0;
      } else {
        emitting_ = false;
      }
    }
  }
  if (playing_ && !emitting_ && particles_.empty()) playing_ = false;
}

void ParticleSystem::OnEnable() {
  Register();
  if (main.playOnAwake) PlaySelf();
}

void ParticleSystem::OnDisable() {
  Stop(false, ParticleSystemStopBehavior::StopEmittingAndClear);
  if (!registered_) return;
  registered_ = false;
  if (auto* sim = world().FindSystem<ParticleSimulation>()) sim->Remove(*this);
}

}  // namespace fw
