// SceneRenderer: draws the world as its main camera sees it into the bound framebuffer (which needs
// a depth buffer): every visible mesh renderer in instanced batches, the sky, fog, particles and
// lens flares.
#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/render/gl.hpp"
#include "engine/render/gpu_cache.hpp"
#include "platform/color.hpp"
#include "platform/material.hpp"
#include "platform/math.hpp"

namespace fw {

class Camera;
class World;

// The light of the scene. Directions point towards the light.
struct SceneLighting {
  Vector3 sunDirection = Normalized(Vector3(-0.45f, 0.62f, -0.35f));
  Color sunColor{1.0f, 0.94f, 0.82f, 1.0f};
  Color skyColor{0.42f, 0.5f, 0.62f, 1.0f};      // ambient from above
  Color groundColor{0.2f, 0.19f, 0.16f, 1.0f};   // ambient from below
  Color horizonColor{0.74f, 0.8f, 0.86f, 1.0f};  // also the fog's colour
  Color zenithColor{0.28f, 0.45f, 0.75f, 1.0f};
  float fogDensity = 0.0042f;  // [Units: 1/m]
};

// What the last frame cost. [Units: ms] for times.
struct RenderStats {
  int drawCalls = 0;
  int batches = 0;
  int instances = 0;
  std::int64_t triangles = 0;
  int particles = 0;
  int flares = 0;
  double collectMs = 0.0;  // culling and batching on the CPU
  double submitMs = 0.0;   // uploading instances and issuing draws
  // Each pass until the GL has finished it; only while profilePasses is on.
  double opaqueMs = 0.0;
  double skyMs = 0.0;
  double transparentMs = 0.0;
  double particlesMs = 0.0;
  double flaresMs = 0.0;
};

class SceneRenderer {
 public:
  SceneRenderer();
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // False when a shader failed to build (logged); nothing is drawn then.
  [[nodiscard]] bool ok() const { return ok_; }

  SceneLighting lighting;
  // Waits for the GL after every pass to time each one (benchmarks); slower, so off in play.
  bool profilePasses = false;

  // Draws the world over the bound framebuffer's `width` x `height` pixels. Sizes below 1 draw
  // nothing.
  void Render(World& world, int width, int height);
  // Once the frame is complete: reads the depth under each lens flare, which decides how much of
  // it the next frame shows (a light behind a wall fades out).
  void ReadFlareOcclusion();

  [[nodiscard]] const RenderStats& stats() const { return stats_; }
  [[nodiscard]] gpu::TextureCache& textures() { return textures_; }

 private:
  struct Instance {
    float model[16];
    float color[4];
    float emission[4];
  };
  struct Batch {
    const gpu::GpuMesh* mesh = nullptr;
    const Material* material = nullptr;
    std::vector<Instance> instances;
    float distance = 0.0f;  // [Units: m] of the nearest instance, for ordering
    bool transparent = false;
    GLintptr offset = 0;  // into the instance buffer
  };
  struct BatchKey {
    const gpu::GpuMesh* mesh;
    const Material* material;
    bool operator==(const BatchKey&) const = default;
  };
  struct BatchKeyHash {
    std::size_t operator()(const BatchKey& k) const {
      return std::hash<const void*>()(k.mesh) * 31U ^ std::hash<const void*>()(k.material);
    }
  };
  struct Sprite {
    float data[4];   // position and size
    float color[4];  // colour, alpha
  };

  void Collect(World& world, const Camera& camera);
  void DrawBatches(bool transparent, double time);
  void BuildSkyDome();
  void DrawSky(const Matrix4x4& viewRotationProjection);
  void CollectParticles(World& world, const Camera& camera);
  void DrawParticles(const Matrix4x4& viewProjection, const Camera& camera);
  void CollectFlares(World& world, const Camera& camera);
  void DrawFlares(const Matrix4x4& viewProjection, float aspect);
  void SetLighting(GLuint program, const Vector3& cameraPosition) const;
  // With profilePasses: finishes the GL work so far and adds the time since `since` to `into`.
  void Lap(double& into, std::chrono::steady_clock::time_point& since) const;
  // [Units: m] Distance past which the fog leaves nothing to see.
  [[nodiscard]] float FogLimit() const;
  // [Units: m] Distance along the view of a depth-buffer value of the last frame.
  [[nodiscard]] float EyeDistance(float depth) const;

  bool ok_ = false;
  gpu::Program lit_;        // matte surfaces
  gpu::Program litSmooth_;  // with highlights and reflections
  gpu::Program sky_;
  gpu::Program particle_;
  gpu::Program flare_;
  gpu::MeshCache meshes_;
  gpu::TextureCache textures_;
  GLuint instanceBuffer_ = 0;
  GLuint spriteBuffer_ = 0;
  GLuint spriteVao_ = 0;
  GLuint emptyVao_ = 0;
  GLuint skyVao_ = 0;
  GLuint skyBuffer_ = 0;
  GLsizei skyVertices_ = 0;
  int width_ = 0;
  int height_ = 0;
  float near_ = 0.3f;
  float far_ = 1000.0f;
  std::vector<Batch> batches_;
  std::unordered_map<BatchKey, std::size_t, BatchKeyHash> batchIndex_;
  std::vector<Instance> upload_;
  std::vector<Sprite> glowParticles_;
  std::vector<Sprite> smokeParticles_;
  std::vector<Sprite> flares_;
  struct FlareState {
    float fade = 0.0f;       // follows whether the flare is in view, at its fade speed
    float seen = 1.0f;       // share of the last frame's depth samples it was in front of
    Vector3 position{0.0f};  // where it was drawn, for the depth read
  };
  std::unordered_map<std::uint64_t, FlareState> flareState_;  // by flare handle
  Matrix4x4 viewProjection_{1.0f};
  Material defaultMaterial_;
  RenderStats stats_;
  std::int64_t frames_ = 0;
};

}  // namespace fw
