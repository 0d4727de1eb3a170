// SceneRenderer: culling, batching by mesh and material, and the GL passes of the world.
#include "engine/render/scene_renderer.hpp"

#include <algorithm>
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

void Uniform3(GLuint program, const char* name, const Vector3& v) {
  glUniform3f(glGetUniformLocation(program, name), v.x, v.y, v.z);
}

void Uniform3(GLuint program, const char* name, const Color& c) {
  glUniform3f(glGetUniformLocation(program, name), c.r, c.g, c.b);
}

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
Matrix4x4 ViewProjection(const Camera& camera) { return camera.projectionMatrix() * camera.worldToCameraMatrix(); }

}  // namespace

SceneRenderer::SceneRenderer() {
  lit_ = gpu::Program("lit", shaders::kLitVertex,
                      Join(shaders::kLitFragmentHead, shaders::kLighting, shaders::kLitFragmentBody));
  sky_ = gpu::Program("sky", shaders::kSkyVertex,
                      Join(shaders::kSkyFragmentHead, shaders::kLighting, shaders::kSkyFragmentBody));
  particle_ = gpu::Program("particle", shaders::kParticleVertex,
                           Join(shaders::kParticleFragmentHead, shaders::kLighting, shaders::kParticleFragmentBody));
  flare_ = gpu::Program("flare", shaders::kFlareVertex, shaders::kFlareFragment);
  ok_ = lit_.ok() && sky_.ok() && particle_.ok() && flare_.ok();
  glGenBuffers(1, &instanceBuffer_);
  glGenBuffers(1, &spriteBuffer_);
  glGenVertexArrays(1, &emptyVao_);
  glGenVertexArrays(1, &spriteVao_);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
  for (const GLuint a : {gpu::kAttribModel, gpu::kAttribColor}) {
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
  glBindVertexArray(0);
  defaultMaterial_.name = "Default";
  defaultMaterial_.color = {0.7f, 0.7f, 0.7f, 1.0f};
}

SceneRenderer::~SceneRenderer() {
  glDeleteBuffers(1, &instanceBuffer_);
  glDeleteBuffers(1, &spriteBuffer_);
  glDeleteVertexArrays(1, &emptyVao_);
  glDeleteVertexArrays(1, &spriteVao_);
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  if (colorTarget_ != 0) glDeleteTextures(1, &colorTarget_);
  if (depthTarget_ != 0) glDeleteTextures(1, &depthTarget_);
}

void SceneRenderer::EnsureTarget(int width, int height) {
  if (framebuffer_ != 0 && width == width_ && height == height_) return;
  if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
  if (colorTarget_ == 0) glGenTextures(1, &colorTarget_);
  if (depthTarget_ == 0) glGenTextures(1, &depthTarget_);
  glBindTexture(GL_TEXTURE_2D, colorTarget_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, depthTarget_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTarget_, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTarget_, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Log::Error("The {} x {} render target is incomplete; the picture may stay empty", width, height);
  width_ = width;
  height_ = height;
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
  for (Batch& b : batches_) b.instances.clear();
  batchIndex_.clear();
  std::size_t used = 0;
  const auto* visibility = world.FindSystem<VisibilitySystem>();
  if (visibility == nullptr) {
    batches_.clear();
    return;
  }
  // With one camera the visibility pass has already judged every renderer for this view.
  const bool reuse = visibility->cameras().size() == 1 && visibility->cameras().front() == &camera;
  const ViewVolume view(camera);
  const Vector3 eye = camera.transform().position();
  for (Renderer* r : visibility->renderers()) {
    if (r == nullptr) continue;
    if (reuse ? !r->isVisible() : !(r->isActiveAndEnabled() && view.Contains(r->bounds(), r->gameObject().layer())))
      continue;
    const auto* meshRenderer = dynamic_cast<const MeshRenderer*>(r);
    if (meshRenderer == nullptr) continue;
    const gpu::GpuMesh* mesh = meshes_.Get(meshRenderer->mesh);
    if (mesh == nullptr) continue;
    const Material* material = r->materials.empty() || !r->materials.front() ? &defaultMaterial_
                                                                            : r->materials.front().get();
    const BatchKey key{mesh, material};
    auto [it, inserted] = batchIndex_.try_emplace(key, used);
    if (inserted) {
      if (used == batches_.size()) batches_.emplace_back();
      Batch& b = batches_[used++];
      b.mesh = mesh;
      b.material = material;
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
    b.distance = std::min(b.distance, Distance(eye, Vector3(m[3])));
  }
  batches_.resize(used);
}

void SceneRenderer::DrawBatches(bool transparent, double time) {
  const GLuint program = lit_.id();
  const GLint hasTexture = glGetUniformLocation(program, "uHasTexture");
  const GLint smoothness = glGetUniformLocation(program, "uSmoothness");
  const GLint uvOffset = glGetUniformLocation(program, "uUvOffset");
  std::vector<const Batch*> order;
  for (const Batch& b : batches_) {
    if (b.transparent == transparent && !b.instances.empty()) order.push_back(&b);
  }
  // Solid things front to back (hidden pixels are skipped early), see-through ones back to front.
  std::sort(order.begin(), order.end(), [transparent](const Batch* a, const Batch* b) {
    return transparent ? a->distance > b->distance : a->distance < b->distance;
  });
  glActiveTexture(GL_TEXTURE0);
  for (const Batch* b : order) {
    const Material& mat = *b->material;
    glBindTexture(GL_TEXTURE_2D, textures_.Get(mat.mainTexture));
    glUniform1i(hasTexture, mat.mainTexture ? 1 : 0);
    glUniform1f(smoothness, Clamp01(mat.smoothness));
    const double u = std::fmod(static_cast<double>(mat.textureScroll.x) * time, 1.0);
    const double v = std::fmod(static_cast<double>(mat.textureScroll.y) * time, 1.0);
    glUniform2f(uvOffset, static_cast<float>(u), static_cast<float>(v));
    glBindVertexArray(b->mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    const auto stride = static_cast<GLsizei>(sizeof(Instance));
    for (GLuint c = 0; c < 4; ++c) {
      glVertexAttribPointer(gpu::kAttribModel + c, 4, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(b->offset + static_cast<GLintptr>(c * 16)));
    }
    glVertexAttribPointer(gpu::kAttribColor, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(b->offset + static_cast<GLintptr>(offsetof(Instance, color))));
    glVertexAttribPointer(gpu::kAttribEmission, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(b->offset + static_cast<GLintptr>(offsetof(Instance, emission))));
    const auto count = static_cast<GLsizei>(b->instances.size());
    glDrawElementsInstanced(GL_TRIANGLES, b->mesh->indexCount, GL_UNSIGNED_INT, nullptr, count);
    ++stats_.drawCalls;
    stats_.triangles += static_cast<std::int64_t>(b->mesh->indexCount / 3) * count;
  }
  glBindVertexArray(0);
}

void SceneRenderer::DrawSky(const Matrix4x4& inverseViewProjection) {
  glUseProgram(sky_.id());
  SetLighting(sky_.id(), Vector3(0.0f));
  UniformMatrix(sky_.id(), "uInverseViewProjection", inverseViewProjection);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glBindVertexArray(emptyVao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats_.drawCalls;
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
}

void SceneRenderer::CollectParticles(World& world, const Camera& camera) {
  glowParticles_.clear();
  smokeParticles_.clear();
  const auto* sim = world.FindSystem<ParticleSimulation>();
  if (sim == nullptr) return;
  const ViewVolume view(camera);
  for (const ParticleSystem* system : sim->systems()) {
    if (system->particleCount() == 0 || !system->gameObject().activeInHierarchy()) continue;
    const bool local = system->main.simulationSpace == ParticleSystemSimulationSpace::Local;
    const Matrix4x4& m = system->transform().localToWorldMatrix();
    const bool glow = Glows(system->main.startColor);
    std::vector<Sprite>& out = glow ? glowParticles_ : smokeParticles_;
    const int layer = system->gameObject().layer();
    for (const Particle& p : system->particles()) {
      const Vector3 pos = local ? Vector3(m * Vector4(p.position, 1.0f)) : p.position;
      const float life = p.startLifetime > 0.0f ? Clamp01(p.remainingLifetime / p.startLifetime) : 0.0f;
      // Smoke spreads and thins as it ages; sparks and flames shrink and fade.
      const float size = glow ? p.size * (0.4f + 0.6f * life) : p.size * (1.0f + 2.0f * (1.0f - life));
      if (!view.Contains({pos, Vector3(size)}, layer)) continue;
      const float alpha = p.color.a * std::min(1.0f, life * 2.5f) * (glow ? 1.0f : 0.45f);
      out.push_back({{pos.x, pos.y, pos.z, size}, {p.color.r, p.color.g, p.color.b, alpha}});
    }
  }
  // Smoke covers what is behind it, so it is drawn from the back.
  const Vector3 eye = camera.transform().position();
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
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
  const auto draw = [&](const std::vector<Sprite>& sprites, float glow) {
    if (sprites.empty()) return;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sprites.size() * sizeof(Sprite)), sprites.data(),
                 GL_STREAM_DRAW);
    glVertexAttribPointer(gpu::kAttribModel, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite), nullptr);
    glVertexAttribPointer(gpu::kAttribColor, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite),
                          reinterpret_cast<void*>(offsetof(Sprite, color)));
    glUniform1f(glGetUniformLocation(program, "uGlow"), glow);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(sprites.size()));
    ++stats_.drawCalls;
  };
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  draw(smokeParticles_, 0.0f);
  glBlendFunc(GL_ONE, GL_ONE);
  draw(glowParticles_, 1.0f);
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

void SceneRenderer::CollectFlares(World& world, const Camera& camera) {
  flares_.clear();
  const auto* registry = world.FindSystem<LensFlareRegistry>();
  if (registry == nullptr) {
    flareFade_.clear();
    return;
  }
  const Vector3 eye = camera.transform().position();
  const Vector3 forward = camera.transform().rotation() * kForward;
  const float dt = world.time.unscaledDeltaTime;
  std::unordered_map<std::uint64_t, float> fades;
  for (const LensFlare* flare : registry->flares()) {
    if (!flare->isActiveAndEnabled() || !(flare->brightness > 0.0f)) continue;
    const Vector3 pos = flare->transform().position();
    const float along = Dot(pos - eye, forward);
    const std::uint64_t key = Ref<const LensFlare>(flare).Key();
    const auto old = flareFade_.find(key);
    const float before = old == flareFade_.end() ? 0.0f : old->second;
    const float target = along > camera.nearClipPlane ? 1.0f : 0.0f;
    const float fade = MoveTowards(before, target, std::max(0.0f, flare->fadeSpeed) * dt);
    const float shown = flare->fadeSpeed > 0.0f ? fade : target;
    fades[key] = shown;
    if (shown <= 0.0f) continue;
    const float distance = std::max(0.1f, Distance(eye, pos));
    const float size = 0.06f * std::sqrt(flare->brightness) * Clamp(25.0f / distance, 0.35f, 1.4f);
    const Color& c = flare->color;
    flares_.push_back({{pos.x, pos.y, pos.z, size}, {c.r, c.g, c.b, std::min(2.0f, flare->brightness) * shown}});
  }
  flareFade_ = std::move(fades);
  stats_.flares = static_cast<int>(flares_.size());
}

void SceneRenderer::DrawFlares(const Matrix4x4& viewProjection, float aspect) {
  if (flares_.empty()) return;
  const GLuint program = flare_.id();
  glUseProgram(program);
  UniformMatrix(program, "uViewProjection", viewProjection);
  glUniform1f(glGetUniformLocation(program, "uAspect"), aspect);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, depthTarget_);
  glUniform1i(glGetUniformLocation(program, "uDepth"), 0);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glBindVertexArray(spriteVao_);
  glBindBuffer(GL_ARRAY_BUFFER, spriteBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(flares_.size() * sizeof(Sprite)), flares_.data(),
               GL_STREAM_DRAW);
  glVertexAttribPointer(gpu::kAttribModel, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite), nullptr);
  glVertexAttribPointer(gpu::kAttribColor, 4, GL_FLOAT, GL_FALSE, sizeof(Sprite),
                        reinterpret_cast<void*>(offsetof(Sprite, color)));
  glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(flares_.size()));
  ++stats_.drawCalls;
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void SceneRenderer::Render(World& world, int width, int height) {
  stats_ = {};
  if (!ok_ || width < 1 || height < 1) return;
  const Clock::time_point start = Clock::now();
  EnsureTarget(width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width, height);
  const Color& fog = lighting.horizonColor;
  glClearColor(fog.r, fog.g, fog.b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  Camera* camera = Camera::main(world);
  if (camera == nullptr) {
    const std::vector<Camera*> all = Camera::allCameras(world);
    camera = all.empty() ? nullptr : all.front();
  }
  if (camera == nullptr) {
    flares_.clear();
    return;
  }
  camera->aspect = static_cast<float>(width) / static_cast<float>(height);
  Collect(world, *camera);
  CollectParticles(world, *camera);
  CollectFlares(world, *camera);
  upload_.clear();
  for (Batch& b : batches_) {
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
  glUseProgram(lit_.id());
  SetLighting(lit_.id(), eye);
  UniformMatrix(lit_.id(), "uViewProjection", viewProjection);
  glUniform1i(glGetUniformLocation(lit_.id(), "uTexture"), 0);
  const double time = world.time.time;
  DrawBatches(false, time);
  glDisable(GL_CULL_FACE);
  DrawSky(glm::inverse(viewProjection));
  glUseProgram(lit_.id());
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  DrawBatches(true, time);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  DrawParticles(viewProjection, *camera);
  glDisable(GL_DEPTH_TEST);
  glUseProgram(0);
  flareViewProjection_ = viewProjection;
  stats_.submitMs = MsSince(submit);
  if (++frames_ % 300 == 0) {
    meshes_.Collect();
    textures_.Collect();
  }
}

void SceneRenderer::Present(int width, int height) {
  if (framebuffer_ == 0 || width < 1 || height < 1) return;
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                    width == width_ && height == height_ ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(target));
  glViewport(0, 0, width, height);
  DrawFlares(flareViewProjection_, static_cast<float>(width) / static_cast<float>(height));
}

}  // namespace fw
