// RenderSystem: window events, the drawing point of the frame, presenting, screenshots, statistics.
#include "engine/render/render_system.hpp"

#include <fmt/format.h>
#include <time.h>

#include <chrono>

#include "engine/render/gl.hpp"
#include "engine/render/scene_renderer.hpp"
#include "engine/render/ui_renderer.hpp"
#include "platform/camera.hpp"
#include "platform/image_io.hpp"
#include "platform/log.hpp"
#include "platform/ui_system.hpp"

namespace fw {

namespace {

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Texture ReadBack(int width, int height) {
  Texture t;
  t.name = "Frame";
  t.width = width;
  t.height = height;
  t.pixels.resize(static_cast<std::size_t>(width) * height * 4U);
  std::vector<std::uint8_t> rows(t.pixels.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL reads from the bottom row up; textures keep rows from the top.
  const std::size_t stride = static_cast<std::size_t>(width) * 4U;
  for (int y = 0; y < height; ++y) {
    std::copy_n(rows.begin() + static_cast<long>(static_cast<std::size_t>(height - 1 - y) * stride), stride,
                t.pixels.begin() + static_cast<long>(static_cast<std::size_t>(y) * stride));
  }
  for (std::size_t i = 3; i < t.pixels.size(); i += 4) t.pixels[i] = 255;
  return t;
}

const char* GlErrorName(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM:
      return "invalid enum";
    case GL_INVALID_VALUE:
      return "invalid value";
    case GL_INVALID_OPERATION:
      return "invalid operation";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "invalid framebuffer operation";
    case GL_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return "unknown error";
  }
}

}  // namespace

RenderSystem::RenderSystem(World& world) : world_(world) {}

RenderSystem::~RenderSystem() {
  if (lastFrameFence_ != nullptr) glDeleteSync(static_cast<GLsync>(lastFrameFence_));
  // GL objects go while their context is still current, the window last.
  ui_.reset();
  scene_.reset();
  window_.reset();
}

bool RenderSystem::OpenWindow(const WindowOptions& options) {
  std::string error;
  std::unique_ptr<Window> window = Window::Open(options, error);
  if (!window) {
    Log::Error("No window ({}); running headless", error);
    return false;
  }
  auto scene = std::make_unique<SceneRenderer>();
  if (!scene->ok()) {
    Log::Error("The renderer does not start on this GL driver; running headless");
    return false;
  }
  window_ = std::move(window);
  scene_ = std::move(scene);
  ui_ = std::make_unique<UiRenderer>();
  while (glGetError() != GL_NO_ERROR) {
  }
  PollEvents();
  return true;
}

void RenderSystem::PollEvents() {
  if (!window_) return;
  window_->PollEvents(world_);
  const Vector2 size = window_->drawableSize();
  // A minimised window keeps the last real size for the layout, so that nothing jumps on return.
  if (size.x >= 1.0f && size.y >= 1.0f) world_.GetSystem<UISystem>().screenSize = size;
}

void RenderSystem::RequestScreenshot(std::filesystem::path file) { screenshots_.push_back(std::move(file)); }

void RenderSystem::OnInput() {
  if (!window_) return;
  // Read from the frame's input, so that scripted key presses work like real ones.
  const InputState& in = world_.input;
  if (in.GetKeyDown(KeyCode::F11)) window_->SetFullscreen(!window_->fullscreen());
  if (in.GetKeyDown(KeyCode::F3)) window_->SetStatsOverlay(!window_->statsOverlay());
  const Vector2 size = world_.GetSystem<UISystem>().screenSize;
  // Cameras follow the window's shape from the first frame, before anything looks through them.
  for (Camera* c : Camera::allCameras(world_)) c->aspect = size.x / std::max(1.0f, size.y);
}

void RenderSystem::CheckGlErrors() {
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    ++glErrors_;
    // The first of each kind is worth a line; a stream of them would drown the log.
    if (static_cast<std::int64_t>(e) != lastErrorCode_) {
      lastErrorCode_ = static_cast<std::int64_t>(e);
      Log::Error("OpenGL error: {} (0x{:x})", GlErrorName(e), static_cast<unsigned>(e));
    }
  }
}

std::vector<std::string> RenderSystem::OverlayLines() const {
  if (!window_ || !window_->statsOverlay()) return {};
  const RenderStats& s = scene_->stats();
  std::vector<std::string> lines;
  lines.push_back(fmt::format("frame {:.2f} ms ({:.0f} fps)", last_.frameMs,
                              last_.frameMs > 0.0 ? 1000.0 / last_.frameMs : 0.0));
  lines.push_back(fmt::format("render {:.2f} ms, game {:.2f} ms", last_.renderMs, last_.gameMs));
  lines.push_back(
      fmt::format("draw calls {}, batches {}, instances {}", s.drawCalls, s.batches, s.instances));
  lines.push_back(
      fmt::format("triangles {}k, particles {}, flares {}", s.triangles / 1000, s.particles, s.flares));
  lines.insert(lines.end(), overlayExtra.begin(), overlayExtra.end());
  return lines;
}

void RenderSystem::OnRender() {
  drewThisFrame_ = false;
  const double cpuStart = ThreadCpuMs();
  if (!window_ || !window_->CanDraw()) return;
  renderStart_ = NowMs();
  if (lastPresent_ >= 0.0) last_.gameMs = renderStart_ - lastPresent_;
  // At most one frame in flight: a driver that is never made to wait queues frame after frame
  // (and their memory) while the game runs ahead of what it can draw.
  if (lastFrameFence_ != nullptr) {
    glClientWaitSync(static_cast<GLsync>(lastFrameFence_), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ULL);
    glDeleteSync(static_cast<GLsync>(lastFrameFence_));
    lastFrameFence_ = nullptr;
  }
  const Vector2 size = window_->drawableSize();
  const int w = static_cast<int>(size.x);
  const int h = static_cast<int>(size.y);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  scene_->Render(world_, w, h);
  const double uiStart = NowMs();
  ui_->Render(world_, w, h, scene_->textures(), OverlayLines());
  if (measureGpu) glFinish();
  last_.uiMs = NowMs() - uiStart;
  if (captureNext_ || !screenshots_.empty()) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Texture frame = ReadBack(w, h);
    while (!screenshots_.empty()) {
      const std::filesystem::path file = screenshots_.front();
      screenshots_.pop_front();
      if (const std::string error = WritePng(file, frame); error.empty()) {
        Log::Info("Screenshot saved to {}", file.string());
      } else {
        Log::Error("Screenshot {} not saved: {}", file.string(), error);
      }
    }
    if (captureNext_) capture_ = std::move(frame);
    captureNext_ = false;
  }
  // After everything else: the read waits for the frame, which presenting does anyway.
  scene_->ReadFlareOcclusion();
  if (measureGpu) glFinish();
  CheckGlErrors();
  last_.renderMs = NowMs() - renderStart_;
  last_.glThreadCpuMs = ThreadCpuMs() - cpuStart;
  drewThisFrame_ = true;
  ++framesDrawn_;
}

void RenderSystem::OnFrameEnd() {
  if (!window_) return;
  if (drewThisFrame_) {
    const double swapStart = NowMs();
    const double cpuStart = ThreadCpuMs();
    window_->SwapBuffers();
    lastFrameFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    last_.swapMs = NowMs() - swapStart;
    last_.glThreadCpuMs += ThreadCpuMs() - cpuStart;
  }
  const double now = NowMs();
  if (lastPresent_ >= 0.0) last_.frameMs = now - lastPresent_;
  lastPresent_ = now;
}

}  // namespace fw
