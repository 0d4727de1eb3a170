// LimitRenderDistance: the per-layer distance table it gives its camera, and what that camera draws.
#include <gtest/gtest.h>

#include "platform/camera.hpp"
#include "platform/mesh_renderer.hpp"
#include "support/test_world.hpp"
#include "traffic/limit_render_distance.hpp"
#include "world/meshes.hpp"

namespace fw {
namespace {

// Builds a small scene for each case and checks two results of LimitRenderDistance: the 32 culling
// distances on the camera beside it, and which cubes that camera shows after a frame. The table is
// read straight after AddComponent or Instantiate, before a frame runs, so the limits must already
// be in place by then. Layers 12 and 13 are defined in the fixture's constructor because entries
// refer to layers by name.
constexpr int kProps = 12;
constexpr int kSigns = 13;

class RenderLimitTest : public test::WorldTest {
 protected:
  RenderLimitTest() {
    world().layers.Define(kProps, "Props");
    world().layers.Define(kSigns, "Signs");
  }
  // The far plane at 500 m lies behind the farthest cube used here (400 m), so a cube that
  // disappears was culled by its layer's limit.
  GameObject& CameraObject(const char* name = "Main Camera") {
    GameObject& go = world().CreateObject(name);
    go.tag = "MainCamera";
    go.AddComponent<Camera>().farClipPlane = 500.0f;
    return go;
  }
  Renderer& Cube(float z, int layer) {
    GameObject& go = world().CreateObject("cube");
    go.SetLayer(layer);
    go.transform().SetPosition({0.0f, 0.0f, z});
    auto& r = go.AddComponent<MeshRenderer>();
    r.mesh = MakeBoxMesh({1.0f, 1.0f, 1.0f});
    return r;
  }
};

TEST_F(RenderLimitTest, LaterEntryForALayerWinsAndLayersWithoutEntryKeepTheFarPlane) {
  GameObject& go = CameraObject();
  go.AddComponent<LimitRenderDistance>(
      std::vector<LayerRenderLimitData>{{"Props", 50.0f}, {"Signs"}, {"Props", 30.0f}});
  const Camera& camera = *go.GetComponent<Camera>();
  for (int layer = 0; layer < 32; ++layer) {
    // Props ends at 30 because the third entry overwrites the first. Signs gives no distance and
    // gets the default of 200. A value of 0 means that the layer has no limit of its own and is
    // drawn up to the far plane.
    const float expected = layer == kProps ? 30.0f : layer == kSigns ? 200.0f : 0.0f;
    EXPECT_FLOAT_EQ(camera.layerCullDistances[static_cast<std::size_t>(layer)], expected)
        << "layer " << layer;
  }

  const Renderer& nearProp = Cube(25.0f, kProps);
  const Renderer& farProp = Cube(40.0f, kProps);  // inside the first entry's 50 m, beyond the second's 30
  const Renderer& farDefault = Cube(400.0f, 0);
  tw.Step();
  EXPECT_TRUE(nearProp.isVisible());
  EXPECT_FALSE(farProp.isVisible());
  EXPECT_TRUE(farDefault.isVisible());
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST_F(RenderLimitTest, AppliedOnceAtCreationFromATemplate) {
  GameObject& original = world().CreateTemplate("camera rig", [](GameObject& root) {
    root.AddComponent<Camera>();
    root.AddComponent<LimitRenderDistance>().RenderLimitData = {{"Signs", 75.0f}};
  });
  GameObject& rig = *world().Instantiate(original);
  auto& limit = *rig.GetComponent<LimitRenderDistance>();
  const Camera& camera = *rig.GetComponent<Camera>();
  EXPECT_FLOAT_EQ(camera.layerCullDistances[kSigns], 75.0f);

  // Editing the data after creation must not reach the camera: two frames later the table still
  // holds 75, not 10.
  limit.RenderLimitData = {{"Signs", 10.0f}};
  tw.Step(2);
  EXPECT_FLOAT_EQ(camera.layerCullDistances[kSigns], 75.0f);
}

TEST_F(RenderLimitTest, WithoutCameraLogsTheErrorAndChangesNothing) {
  tw.ExpectError("was not attached to a camera");
  GameObject& cameraObject = CameraObject();
  // The component goes on an object with no camera while a tagged main camera exists elsewhere,
  // which proves that it doesn't fall back to that one.
  GameObject& lonely = world().CreateObject("Street Lamp");
  lonely.AddComponent<LimitRenderDistance>(std::vector<LayerRenderLimitData>{{"Props", 30.0f}});
  EXPECT_EQ(tw.log.Count("LimitRenderDistance was not attached to a camera!"), 1);
  EXPECT_TRUE(tw.log.Contains("Street Lamp"));
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 1);
  const Camera& camera = *cameraObject.GetComponent<Camera>();
  for (const float d : camera.layerCullDistances) EXPECT_EQ(d, 0.0f);
}

TEST_F(RenderLimitTest, EntryNamingNoLayerIsReportedAndSkipped) {
  tw.ExpectError("names no layer");
  GameObject& go = CameraObject();
  // The valid Props entry comes after both bad ones, so its 40 m shows that a bad entry is skipped
  // without ending the loop. Entries are numbered from 0 in the messages.
  go.AddComponent<LimitRenderDistance>(
      std::vector<LayerRenderLimitData>{{"Signs", 60.0f}, {"Lamps", 15.0f}, {"", 5.0f}, {"Props", 40.0f}});
  const Camera& camera = *go.GetComponent<Camera>();
  EXPECT_FLOAT_EQ(camera.layerCullDistances[kSigns], 60.0f);
  EXPECT_FLOAT_EQ(camera.layerCullDistances[kProps], 40.0f);
  for (int layer = 0; layer < 32; ++layer) {
    if (layer == kSigns || layer == kProps) continue;
    EXPECT_EQ(camera.layerCullDistances[static_cast<std::size_t>(layer)], 0.0f) << "layer " << layer;
  }
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 2);
  EXPECT_EQ(tw.log.Count("entry 1 names no layer (\"Lamps\")"), 1);
  EXPECT_EQ(tw.log.Count("entry 2 names no layer (\"\")"), 1);
}

}  // namespace
}  // namespace fw
