// SceneRenderer: culling, batching by mesh and material, and the GL passes of the world.
#include "engine/render/scene_renderer.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/render/lens_flare_registry.hpp"
#include "engine/render/particle_simulation.hpp"
#include "engine/render/shaders.hpp"
#include "engine/render/view_volume.hpp"
#include "engine/render/visibility_system.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/lens_flare.hpp"
#include "platform/log.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/particle_system.hpp"
#include "platform/world.hpp"

namespace fw {

namespace {

using Clock = std::chrono::steady_clock;

// Render draws one camera's view, gathering first and drawing second. Collect groups the renderers
// in view into batches, CollectParticles and CollectFlares turn particles and lamps into sprites,
// and then the passes run in a fixed order: solid batches, sky, see-through batches, particles,
// flares. Batches share one instance buffer, sprites another. ReadFlareOcclusion must follow
// Render while the depth buffer still holds that frame; what it finds feeds CollectFlares in the
// next one. A GL context must be current from constructor to destructor.
constexpr float kLampSize = 0.4f;  // [Units: m]

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Join(const char* a, const char* b, const char* c) { return std::string(a) + b + c; }

void SetColor(float out[4], const Color& c) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}

// The value goes to the program in use, not to the one passed in, so the caller must have made the
// same program current first.
void Uniform3(GLuint program, const char* name, const Vector3& v) {
  glUniform3f(glGetUniformLocation(program, name), v.x, v.y, v.z);
}

void Uniform3(GLuint program, const char* name, const Color& c) {
  glUniform3f(glGetUniformLocation(program, name), c.r, c.g, c.b);
}

// GLM stores matrices by column, as GL expects, so nothing is transposed.
void UniformMatrix(GLuint program, const char* name, const Matrix4x4& m) {
  glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, &m[0][0]);
}

// Particles whose colour is nearly grey are smoke (lit, covering); coloured ones glow.
bool Glows(const Color& c) {
  const float hi = std::max({c.r, c.g, c.b});
  const float lo = std::min({c.r, c.g, c.b});
  return hi - lo > 0.2f;
}

// The world view of the camera: its rotation and position only, as the camera itself defines it.
Matrix4x4 ViewProjection(const Camera& camera) {
  return camera.projectionMatrix() * camera.worldToCameraMatrix();
}

}  // namespace

SceneRenderer::SceneRenderer() {
  // Both variants come from the same sources; only SMOOTH differs. GLSL wants the version line
  // first, so it leads the joined text.
  for (const bool smooth : {false, true}) {
    const std::string version =
        smooth ? "#version 330 core\n#define SMOOTH 1\n" : "#version 330 core\n#define SMOOTH 0\n";
    (smooth ? litSmooth_ : lit_) = gpu::Program(
        smooth ? "lit smooth" : "lit",
        version + Join(shaders::kLitVertexHead, shaders::kLighting, shaders::kLitVertexBody),
        version + Join(shaders::kLitFragmentHead, shaders::kLighting, shaders::kLitFragmentBody));
  }
  sky_ = gpu::Program("sky", shaders::kSkyVertex,
                      Join(shaders::kSkyFragmentHead, shaders::kLighting, shaders::kSkyFragmentBody));
  particle_ =
      gpu::Program("particle", shaders::kParticleVertex,
                   Join(shaders::kParticleFragmentHead, shaders::kLighting, shaders::kParticleFragmentBody));
  flare_ = gpu::Program("flare", shaders::kFlareVertex, shaders::kFlareFragment);
  // One failed program clears ok_, and Render then draws nothing.
  ok_ = lit_.ok() && litSmooth_.ok() && sky_.ok() && particle_.ok() && flare_.ok();
  glGenBuffers(1, &instanceBuffer_);
  glGenBuffers(1, &spriteBuffer_);
  glGenVertexArrays(1, &emptyVao_);
  BuildSkyDome();
  glGenVertexArrays(1, &spriteVao_);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
  for (const GLuint a : {gpu::kAttribModel, gpu::kAttribColor}) {
    glEnableVertexAttribArray(a);
    // Only the enables and the divisor are set here; the pointers follow at each draw. Divisor 1
    // steps once per instance, so the four corners of a quad read the same Sprite.
    glVertexAttribDivisor(a, 1);
  }
  glBindVertexArray(0);
  defaultMaterial_.name = "Default";
  defaultMaterial_.color = {0.7f, 0.7f, 0.7f, 1.0f};
}

// These calls need the context, so the renderer must go before its window.
SceneRenderer::~SceneRenderer() {
  glDeleteBuffers(1, &instanceBuffer_);
  glDeleteBuffers(1, &spriteBuffer_);
  glDeleteVertexArrays(1, &emptyVao_);
  glDeleteVertexArrays(1, &skyVao_);
  glDeleteBuffers(1, &skyBuffer_);
  glDeleteVertexArrays(1, &spriteVao_);
}

void SceneRenderer::BuildSkyDome() {
  // Rings of directions from 3 degrees below the horizon to the zenith.
  constexpr int kAround = 24;
  // Five elevations bound four rings; with 24 sectors of two triangles each that makes 576
  // vertices.
  constexpr std::array<float, 5> kElevation{-3.0f, 8.0f, 25.0f, 55.0f, 90.0f};
  const auto dir = [](float elevation, float azimuth) {
    const float e = elevation * kDeg2Rad;
    const float a = azimuth * kDeg2Rad;
    return Vector3(std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a));
  };
  std::vector<Vector3> v;
  for (std::size_t r = 0; r + 1 < kElevation.size(); ++r) {
    for (int k = 0; k < kAround; ++k) {
      const float a0 = 360.0f * static_cast<float>(k) / kAround;
      const float a1 = 360.0f * static_cast<float>(k + 1) / kAround;
      const Vector3 p00 = dir(kElevation[r], a0), p01 = dir(kElevation[r], a1);
      const Vector3 p10 = dir(kElevation[r + 1], a0), p11 = dir(kElevation[r + 1], a1);
      // In the top ring p10 and p11 meet at the zenith, so the second triangle there has no area.
      v.insert(v.end(), {p00, p01, p11, p00, p11, p10});
    }
  }
  skyVertices_ = static_cast<GLsizei>(v.size());
  glGenVertexArrays(1, &skyVao_);
  glBindVertexArray(skyVao_);
  glGenBuffers(1, &skyBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, skyBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(Vector3)), v.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(gpu::kAttribPosition);
  glVertexAttribPointer(gpu::kAttribPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3), nullptr);
  glBindVertexArray(0);
}

void SceneRenderer::Lap(double& into, Clock::time_point& since) const {
  if (!profilePasses) return;
  // GL calls mostly queue work; waiting here charges each pass with its own cost. The stall slows
  // the frame, hence the early return above.
  glFinish();
  const Clock::time_point now = Clock::now();
  into += std::chrono::duration<double, std::milli>(now - since).count();
  since = now;
}

// A density of 0.01 gives 230; with no fog the limit is too large to cull anything.
float SceneRenderer::FogLimit() const {
  // Beyond this the fog hides everything but 0.5% of a surface's own colour.
  return lighting.fogDensity > 0.0f ? 2.3f / lighting.fogDensity : 1e30f;
}

void SceneRenderer::SetLighting(GLuint program, const Vector3& cameraPosition) const {
  const SceneLighting& l = lighting;
  Uniform3(program, "uSunDirection", Normalized(l.sunDirection));
  Uniform3(program, "uSunColor", l.sunColor);
  Uniform3(program, "uSkyColor", l.skyColor);
  Uniform3(program, "uGroundColor", l.groundColor);
  Uniform3(program, "uHorizonColor", l.horizonColor);
  Uniform3(program, "uZenithColor", l.zenithColor);
  Uniform3(program, "uCameraPosition", cameraPosition);
  glUniform1f(glGetUniformLocation(program, "uFogDensity"), l.fogDensity);
}

void SceneRenderer::Collect(World& world, const Camera& camera) {
  // Emptying the lists rather than the batches keeps their memory for this frame.
  for (Batch& b : batches_) b.instances.clear();
  batchIndex_.clear();
  // Counts the slots taken so far; slots from here on hold last frame's leftovers until the resize
  // at the end.
  std::size_t used = 0;
  const auto* visibility = world.FindSystem<VisibilitySystem>();
  if (visibility == nullptr) {
    batches_.clear();
    return;
  }
  // The visibility pass's list fits this view only if it looked through this very camera and no
  // other; with several cameras the view is tested again here.
  const bool reuse = visibility->cameras().size() == 1 && visibility->cameras().front() == &camera;
  const ViewVolume view(camera);
  const Vector3 eye = camera.transform().position();
  const float fogLimit = FogLimit();
  // With one camera the visibility pass has already judged every renderer for this view.
  std::vector<Renderer*> seen;
  if (reuse) {
    seen = visibility->visibleRenderers();
  } else {
    visibility->ForEachInView(view, [&](Renderer& r) { seen.push_back(&r); });
  }
  for (Renderer* r : seen) {
    const Bounds box = r->bounds();
    // To the nearest point of what is drawn: merged meshes all sit at the origin.
    const float nearest = Distance(glm::clamp(eye, box.min(), box.max()), eye);
    if (nearest > fogLimit) continue;
    const auto* meshRenderer = dynamic_cast<const MeshRenderer*>(r);
    if (meshRenderer == nullptr) continue;
    const gpu::GpuMesh* mesh = meshes_.Get(meshRenderer->mesh);
    if (mesh == nullptr) continue;
    // Only the first material counts; an empty list or a null entry falls back to the default
    // grey.
    const Material* material =
        r->materials.empty() || !r->materials.front() ? &defaultMaterial_ : r->materials.front().get();
    // The key holds the two addresses, so equal materials in separate objects make separate
    // batches.
    const BatchKey key{mesh, material};
    // For renderers keyed A, B, A the map gives slots 0, 1 and 0 again; try_emplace leaves an
    // existing slot number as it is.
    auto [it, inserted] = batchIndex_.try_emplace(key, used);
    if (inserted) {
      if (used == batches_.size()) batches_.emplace_back();
      // Taken after emplace_back, which may move the whole vector.
      Batch& b = batches_[used++];
      b.mesh = mesh;
      b.material = material;
      // The material colour's alpha alone decides; a texture's own alpha does not make a batch
      // see-through.
      b.transparent = material->color.a < 0.999f;
      b.distance = 1e30f;
    }
    Batch& b = batches_[it->second];
    Instance inst{};
    const Matrix4x4& m = r->transform().localToWorldMatrix();
    std::memcpy(inst.model, &m[0][0], sizeof(inst.model));
    SetColor(inst.color, material->color);
    SetColor(inst.emission, material->emission);
    b.instances.push_back(inst);
    // Ends up as the distance of the batch's nearest member, which DrawBatches sorts by.
    b.distance = std::min(b.distance, nearest);
  }
  batches_.resize(used);
}

// Blending, culling and depth writes are the caller's to set, and the instances must already be
// uploaded, because only offsets into instanceBuffer_ are used here.
void SceneRenderer::DrawBatches(bool transparent, double time) {
  std::vector<const Batch*> order;
  for (const Batch& b : batches_) {
    if (b.transparent == transparent && !b.instances.empty()) order.push_back(&b);
  }
  // Solid things front to back within their queue (hidden pixels are skipped early), see-through
  // ones back to front.
  std::sort(order.begin(), order.end(), [transparent](const Batch* a, const Batch* b) {
    // Whole batches are sorted by their nearest member; instances inside one keep the order of
    // collection.
    if (transparent) return a->distance > b->distance;
    if (a->material->renderQueue != b->material->renderQueue)
      return a->material->renderQueue < b->material->renderQueue;
    return a->distance < b->distance;
  });
  glActiveTexture(GL_TEXTURE0);
  GLuint program = 0;
  GLint hasTexture = -1;
  GLint smoothness = -1;
  GLint uvOffset = -1;
  for (const Batch* b : order) {
    const Material& mat = *b->material;
    const GLuint wanted = mat.smoothness > 0.5f ? litSmooth_.id() : lit_.id();
    // Uniform locations belong to one program, so they are looked up again after each switch.
    if (wanted != program) {
      program = wanted;
      glUseProgram(program);
      hasTexture = glGetUniformLocation(program, "uHasTexture");
      smoothness = glGetUniformLocation(program, "uSmoothness");
      uvOffset = glGetUniformLocation(program, "uUvOffset");
    }
    glBindTexture(GL_TEXTURE_2D, textures_.Get(mat.mainTexture));
    glUniform1i(hasTexture, mat.mainTexture ? 1 : 0);
    glUniform1f(smoothness, Clamp01(mat.smoothness));
    // Whole repeats are dropped in double, so the float offset stays fine-grained as time grows:
    // 0.3 per second after 1000.5 s is 300.15, passed on as 0.15.
    const double u = std::fmod(static_cast<double>(mat.textureScroll.x) * time, 1.0);
    const double v = std::fmod(static_cast<double>(mat.textureScroll.y) * time, 1.0);
    glUniform2f(uvOffset, static_cast<float>(u), static_cast<float>(v));
    glBindVertexArray(b->mesh->vao);
    // GL 3.3 cannot start at a chosen instance, so the batch's place in the buffer goes into the
    // pointers, set anew for each batch.
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    const auto stride = static_cast<GLsizei>(sizeof(Instance));
    // A mat4 attribute takes four locations in a row, one 16-byte column each.
    for (GLuint c = 0; c < 4; ++c) {
      glVertexAttribPointer(gpu::kAttribModel + c, 4, GL_FLOAT, GL_FALSE, stride,
                            gpu::BufferOffset(static_cast<std::size_t>(b->offset) + std::size_t{c} * 16U));
    }
    glVertexAttribPointer(gpu::kAttribColor, 4, GL_FLOAT, GL_FALSE, stride,
                          gpu::BufferOffset(static_cast<std::size_t>(b->offset) + offsetof(Instance, color)));
    glVertexAttribPointer(
        gpu::kAttribEmission, 4, GL_FLOAT, GL_FALSE, stride,
        gpu::BufferOffset(static_cast<std::size_t>(b->offset) + offsetof(Instance, emission)));
    const auto count = static_cast<GLsizei>(b->instances.size());
    glDrawElementsInstanced(GL_TRIANGLES, b->mesh->indexCount, GL_UNSIGNED_INT, nullptr, count);
    ++stats_.drawCalls;
    stats_.triangles += static_cast<std::int64_t>(b->mesh->indexCount / 3) * count;
  }
  glBindVertexArray(0);
}

void SceneRenderer::DrawSky(const Matrix4x4& viewRotationProjection) {
  glUseProgram(sky_.id());
  SetLighting(sky_.id(), Vector3(0.0f));
  UniformMatrix(sky_.id(), "uViewRotationProjection", viewRotationProjection);
  // Sky lying exactly at the cleared depth passes, which GL_LESS would refuse.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glBindVertexArray(skyVao_);
  glDrawArrays(GL_TRIANGLES, 0, skyVertices_);
  ++stats_.drawCalls;
  glDepthMask(GL_TRUE);
  // Put back for the see-through batches and particles, which test with GL_LESS.
  glDepthFunc(GL_LESS);
}

void SceneRenderer::CollectParticles(World& world, const Camera& camera) {
  glowParticles_.clear();
  smokeParticles_.clear();
  const auto* sim = world.FindSystem<ParticleSimulation>();
  if (sim == nullptr) return;
  const ViewVolume view(camera);
  const Vector3 eye = camera.transform().position();
  const float fogLimit = FogLimit();
  for (const ParticleSystem* system : sim->systems()) {
    if (system->particleCount() == 0 || !system->gameObject().activeInHierarchy()) continue;
    const bool local = system->main.simulationSpace == ParticleSystemSimulationSpace::Local;
    const Matrix4x4& m = system->transform().localToWorldMatrix();
    // Judged once from the start colour, so a system's particles all land in the same list.
    const bool glow = Glows(system->main.startColor);
    std::vector<Sprite>& out = glow ? glowParticles_ : smokeParticles_;
    const int layer = system->gameObject().layer();
    for (const Particle& p : system->particles()) {
      // Local positions follow the emitter's transform as it is now; world ones are final already.
      const Vector3 pos = local ? Vector3(m * Vector4(p.position, 1.0f)) : p.position;
      const float life = p.startLifetime > 0.0f ? Clamp01(p.remainingLifetime / p.startLifetime) : 0.0f;
      // Smoke spreads and thins as it ages; sparks and flames shrink and fade.
      const float size = glow ? p.size * (0.4f + 0.6f * life) : p.size * (1.0f + 2.0f * (1.0f - life));
      if (!view.Contains({pos, Vector3(size)}, layer) || Distance(pos, eye) > fogLimit) continue;
      // Full strength until 40% of life is left, then a straight fade: at 0.2 the factor is 0.5.
      const float alpha = p.color.a * std::min(1.0f, life * 2.5f) * (glow ? 0.8f : 0.45f);
      // Flames and sparks cool from their own colour towards a dull red as they age.
      const Color c = glow ? Lerp(Color{0.55f, 0.12f, 0.04f, 1.0f}, p.color, std::sqrt(life)) : p.color;
      out.push_back({{pos.x, pos.y, pos.z, size}, {c.r, c.g, c.b, alpha}});
    }
  }
  // Smoke covers what is behind it, so it is drawn from the back.
  std::sort(smokeParticles_.begin(), smokeParticles_.end(), [&](const Sprite& a, const Sprite& b) {
    return Distance(eye, Vector3(a.data[0], a.data[1], a.data[2])) >
           Distance(eye, Vector3(b.data[0], b.data[1], b.data[2]));
  });
  stats_.particles = static_cast<int>(glowParticles_.size() + smokeParticles_.size());
}

void SceneRenderer::DrawParticles(const Matrix4x4& viewProjection, const Camera& camera) {
  if (glowParticles_.empty() && smokeParticles_.empty()) return;
  const GLuint program = particle_.id();
  glUseProgram(program);
  SetLighting(program, camera.transform().position());
  UniformMatrix(program, "uViewProjection", viewProjection);
  const Quaternion r = camera.transform().rotation();
  Uniform3(program, "uCameraRight", r * kRight);
  Uniform3(program, "uCameraUp", r * kUp);
  // Particles are still tested against solid depth but write none, or near sprites would cut holes
  // in those drawn after them.
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
  const auto draw = [&](const std::vector<Sprite>& sprites, float glow) {
    if (sprites.empty()) return;
    // Each fill replaces the buffer's store; a draw already issued keeps the data it was given.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sprites.size() * sizeof(Sprite)), sprites.data(),
                 GL_STREAM_DRAW);
    glVertexAttribPointer(gpu::kAttribModel, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite), nullptr);
    glVertexAttribPointer(gpu::kAttribColor, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite),
                          gpu::BufferOffset(offsetof(Sprite, color)));
    glUniform1f(glGetUniformLocation(program, "uGlow"), glow);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(sprites.size()));
    ++stats_.drawCalls;
  };
  // Adds the source colour in full and dims the background by alpha, so one blend mode can cover
  // like smoke or, at low alpha, add like light.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Smoke goes first so that it never dims the glow.
  draw(smokeParticles_, 0.0f);
  draw(glowParticles_, 1.0f);
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

void SceneRenderer::CollectFlares(World& world, const Camera& camera) {
  flares_.clear();
  const auto* registry = world.FindSystem<LensFlareRegistry>();
  if (registry == nullptr) {
    flareState_.clear();
    return;
  }
  const Vector3 eye = camera.transform().position();
  const Vector3 forward = camera.transform().rotation() * kForward;
  const float dt = world.time.unscaledDeltaTime;
  // Rebuilt each frame: flares no longer registered or enabled are left out, which discards their
  // state.
  std::unordered_map<std::uint64_t, FlareState> next;
  for (const LensFlare* flare : registry->flares()) {
    // A dark flare keeps its state: a flashing lamp must come back at once, not fade in again.
    if (!flare->isActiveAndEnabled()) continue;
    const Vector3 pos = flare->transform().position();
    const std::uint64_t key = Ref<const LensFlare>(flare).Key();
    const auto old = flareState_.find(key);
    // The seen value comes from ReadFlareOcclusion after the previous drawn frame, so the glow
    // answers to hiding one frame late.
    FlareState state = old == flareState_.end() ? FlareState{} : old->second;
    // Out of view or hidden, the glow fades at the flare's own speed (0: at once).
    const float target = Dot(pos - eye, forward) > camera.nearClipPlane ? state.seen : 0.0f;
    // At fadeSpeed 2 and frames of 0.1 s the fade moves 0.2 a frame, so five frames take it from 0
    // to 1.
    state.fade = flare->fadeSpeed > 0.0f ? MoveTowards(state.fade, target, flare->fadeSpeed * dt) : target;
    state.position = pos;
    next[key] = state;
    const float shown = state.fade;
    if (shown <= 0.0f || !(flare->brightness > 0.0f)) continue;
    // The floor avoids dividing by zero when the eye is at the lamp. For brightness 1 the size is
    // 0.16 at 20 m and 0.056 from about 57 m on.
    const float distance = std::max(0.1f, Distance(eye, pos));
    // Sized on screen like a lamp seen through a lens: large close by, never a dot far away.
    const float size = 0.16f * std::sqrt(flare->brightness) * Clamp(20.0f / distance, 0.35f, 1.2f);
    const Color& c = flare->color;
    const float glow = std::min(2.0f, 0.6f + flare->brightness) * shown;
    flares_.push_back({{pos.x, pos.y, pos.z, size}, {c.r, c.g, c.b, glow}});
  }
  flareState_ = std::move(next);
  stats_.flares = static_cast<int>(flares_.size());
}

// Undoes the perspective depth mapping: 0 gives near_, 1 gives far_. Between them it is far from
// even; with planes at 0.1 and 1000, depth 0.5 is only about 0.2 away.
float SceneRenderer::EyeDistance(float depth) const {
  const float z = depth * 2.0f - 1.0f;
  return 2.0f * near_ * far_ / std::max(1e-6f, far_ + near_ - z * (far_ - near_));
}

// Must read the framebuffer Render drew into, with the matrix, size and clip planes saved from
// that call.
void SceneRenderer::ReadFlareOcclusion() {
  if (width_ < 1 || height_ < 1) return;
  for (auto& [key, state] : flareState_) {
    const Vector4 clip = viewProjection_ * Vector4(state.position, 1.0f);
    // Zero first, so a flare behind the eye counts as hidden.
    state.seen = 0.0f;
    if (clip.w <= 0.0f) continue;
    const Vector3 ndc = Vector3(clip) / clip.w;
    // From -1..1 to pixels: 0 on a 1920-wide view gives 960. Rows count from the bottom, as in
    // glReadPixels.
    const int cx = static_cast<int>((ndc.x * 0.5f + 0.5f) * static_cast<float>(width_));
    const int cy = static_cast<int>((ndc.y * 0.5f + 0.5f) * static_cast<float>(height_));
    // A 3 x 3 block round the centre: a lamp half behind a pole shows half its glow.
    std::array<float, 9> samples{};
    const int x0 = std::clamp(cx - 1, 0, width_ - 3);
    const int y0 = std::clamp(cy - 1, 0, height_ - 3);
    if (cx < 0 || cy < 0 || cx >= width_ || cy >= height_ || width_ < 3 || height_ < 3) continue;
    glReadPixels(x0, y0, 3, 3, GL_DEPTH_COMPONENT, GL_FLOAT, samples.data());
    // A flare sits inside its lamp: what is drawn less than a lamp's size in front of it does not
    // hide it, a wall or a car further in front does.
    int front = 0;
    // Here clip.w is the flare's own distance along the view. For a lamp at 50 m a sample at 49.7
    // leaves it visible, one at 49 hides it.
    for (const float d : samples) front += EyeDistance(d) >= clip.w - kLampSize ? 1 : 0;
    state.seen = static_cast<float>(front) / 9.0f;
  }
}

void SceneRenderer::DrawFlares(const Matrix4x4& viewProjection, float aspect) {
  if (flares_.empty()) return;
  const GLuint program = flare_.id();
  glUseProgram(program);
  UniformMatrix(program, "uViewProjection", viewProjection);
  glUniform1f(glGetUniformLocation(program, "uAspect"), aspect);
  // Hiding is already in each flare's glow through seen; a depth test would cut the large sprites
  // where they cross other things.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(flares_.size() * sizeof(Sprite)), flares_.data(),
               GL_STREAM_DRAW);
  glVertexAttribPointer(gpu::kAttribModel, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite), nullptr);
  glVertexAttribPointer(gpu::kAttribColor, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite),
                        gpu::BufferOffset(offsetof(Sprite, color)));
  glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(flares_.size()));
  ++stats_.drawCalls;
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

void SceneRenderer::Render(World& world, int width, int height) {
  stats_ = {};
  if (!ok_ || width < 1 || height < 1) return;
  const Clock::time_point start = Clock::now();
  width_ = width;
  height_ = height;
  glViewport(0, 0, width, height);
  // glClear obeys the depth mask; with it off the old depth would stay.
  glDepthMask(GL_TRUE);
  Camera* camera = Camera::main(world);
  if (camera == nullptr) {
    const std::vector<Camera*> all = Camera::allCameras(world);
    camera = all.empty() ? nullptr : all.front();
  }
  // Without a camera there is no world to see: black, as behind a menu.
  const Color fog = camera != nullptr ? lighting.horizonColor : kBlack;
  glClearColor(fog.r, fog.g, fog.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (camera == nullptr) {
    flares_.clear();
    // Without states ReadFlareOcclusion has nothing to test against the emptied depth buffer.
    flareState_.clear();
    return;
  }
  // Set before collecting, since the view volumes are built from this camera.
  camera->aspect = static_cast<float>(width) / static_cast<float>(height);
  near_ = camera->nearClipPlane;
  far_ = camera->farClipPlane;
  Collect(world, *camera);
  CollectParticles(world, *camera);
  CollectFlares(world, *camera);
  upload_.clear();
  for (Batch& b : batches_) {
    // In bytes: batches of 3 and 5 instances start at 0 and at 3 times the size of Instance.
    b.offset = static_cast<GLintptr>(upload_.size() * sizeof(Instance));
    upload_.insert(upload_.end(), b.instances.begin(), b.instances.end());
    ++stats_.batches;
    stats_.instances += static_cast<int>(b.instances.size());
  }
  stats_.collectMs = MsSince(start);

  const Clock::time_point submit = Clock::now();
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(upload_.size() * sizeof(Instance)), upload_.data(),
               GL_STREAM_DRAW);
  const Matrix4x4 viewProjection = ViewProjection(*camera);
  const Vector3 eye = camera->transform().position();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // Meshes wind clockwise seen from the front in the left-handed frame, and so on screen.
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  // Uniforms stay with their program, so both are prepared now and DrawBatches only has to switch.
  for (const gpu::Program* p : {&lit_, &litSmooth_}) {
    glUseProgram(p->id());
    SetLighting(p->id(), eye);
    UniformMatrix(p->id(), "uViewProjection", viewProjection);
    glUniform1i(glGetUniformLocation(p->id(), "uTexture"), 0);
  }
  const double time = world.time.time;
  Clock::time_point lap = Clock::now();
  if (profilePasses) {
    glFinish();  // the clear
    lap = Clock::now();
  }
  DrawBatches(false, time);
  Lap(stats_.opaqueMs, lap);
  // The dome is seen from inside, and see-through surfaces show both sides.
  glDisable(GL_CULL_FACE);
  // The sky turns with the camera but never moves with it.
  DrawSky(camera->projectionMatrix() * Matrix4x4(glm::mat3(camera->worldToCameraMatrix())));
  Lap(stats_.skyMs, lap);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // See-through things must not write depth, or they would hide particles drawn behind them later.
  glDepthMask(GL_FALSE);
  DrawBatches(true, time);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  Lap(stats_.transparentMs, lap);
  DrawParticles(viewProjection, *camera);
  Lap(stats_.particlesMs, lap);
  DrawFlares(viewProjection, static_cast<float>(width) / static_cast<float>(height));
  Lap(stats_.flaresMs, lap);
  glDisable(GL_DEPTH_TEST);
  glUseProgram(0);
  // Kept for ReadFlareOcclusion, which must project with the matrix the depth was drawn with.
  viewProjection_ = viewProjection;
  stats_.submitMs = MsSince(submit);
  // At 60 frames a second the caches are tended every 5 s; frames without a camera return earlier
  // and do not count.
  if (++frames_ % 300 == 0) {
    meshes_.Collect();
    textures_.Collect();
  }
}

}  // namespace fw
