// Visibility events: once on entering and once on leaving the view of any enabled camera, with
// per-layer cull distances; world bounds of renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/visibility_system.hpp"
#include "platform/camera.hpp"
#include "platform/game_object.hpp"
#include "platform/mesh_renderer.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

MeshPtr UnitCube() {
  auto m = std::make_shared<Mesh>();
  for (int i = 0; i < 8; ++i) {
    m->vertices.emplace_back((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
  }
  return m;
}

// Counts the visibility events its object receives.
class Watcher : public Behaviour {
 public:
  int becameVisible = 0;
  int becameInvisible = 0;
  void OnBecameVisible() override { ++becameVisible; }
  void OnBecameInvisible() override { ++becameInvisible; }
};

class VisibilityTest : public test::WorldTest {
 protected:
  VisibilityTest() { camera = &MakeCamera({0.0f, 0.0f, 0.0f}, "MainCamera"); }
  Camera& MakeCamera(const Vector3& at, const char* tag = "Untagged") {
    GameObject& go = world().CreateObject("camera");
    go.tag = tag;
    go.transform().SetPosition(at);
    Camera& c = go.AddComponent<Camera>();
    c.farClipPlane = 100.0f;
    return c;
  }
  // A unit cube at `at` on `layer`, with a watcher beside its renderer.
  Watcher& MakeProp(const Vector3& at, int layer = 0) {
    GameObject& go = world().CreateObject("prop");
    go.SetLayer(layer);
    go.transform().SetPosition(at);
    go.AddComponent<MeshRenderer>().mesh = UnitCube();
    return go.AddComponent<Watcher>();
  }
  Camera* camera = nullptr;
};

TEST_F(VisibilityTest, EventsFireOnceOnEnteringAndOnceOnLeaving) {
  Watcher& w = MakeProp({0.0f, 0.0f, 10.0f});
  tw.Step(3);
  EXPECT_EQ(w.becameVisible, 1);
  EXPECT_EQ(w.becameInvisible, 0);
  EXPECT_TRUE(w.gameObject().GetComponent<Renderer>()->isVisible());
  w.transform().SetPosition({0.0f, 0.0f, -10.0f});  // behind the camera
  tw.Step(3);
  EXPECT_EQ(w.becameVisible, 1);
  EXPECT_EQ(w.becameInvisible, 1);
  w.transform().SetPosition({0.0f, 0.0f, 10.0f});
  tw.Step();
  EXPECT_EQ(w.becameVisible, 2);
}

TEST_F(VisibilityTest, ViewVolumeEdges) {
  struct Case {
    Vector3 at;
    bool seen;
  };
  // 60 degrees high, 16:9 wide: at the cube's far face, 10.5 m out, the view reaches 6.06 m up
  // and 10.78 m to each side.
  const std::vector<Case> cases = {
      {{0.0f, 6.5f, 10.0f}, true},      // the cube's lower edge pokes into the top of the view
      {{0.0f, 6.6f, 10.0f}, false},     //
      {{-11.2f, 0.0f, 10.0f}, true},    // its right edge pokes in from the left
      {{-11.35f, 0.0f, 10.0f}, false},  //
      {{0.0f, 0.0f, 100.4f}, true},     // straddles the far plane
      {{0.0f, 0.0f, 100.6f}, false},    //
      {{0.0f, 0.0f, 0.6f}, true},       // straddles the near plane at 0.3 m
      {{0.0f, 0.0f, -0.21f}, false},    // wholly nearer than the near plane, camera inside
  };
  std::vector<Watcher*> props;
  for (const Case& c : cases) props.push_back(&MakeProp(c.at));
  tw.Step();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(props[i]->becameVisible, cases[i].seen ? 1 : 0) << i;
  }
}

TEST_F(VisibilityTest, PerLayerCullDistancesShortenTheView) {
  struct Case {
    int layer;
    float distance;  // along the view axis
    bool seen;
  };
  camera->layerCullDistances[8] = 50.0f;
  camera->layerCullDistances[9] = 500.0f;  // beyond the far plane: the far plane counts
  const std::vector<Case> cases = {{8, 40.0f, true},   {8, 60.0f, false}, {9, 90.0f, true},
                                   {9, 150.0f, false}, {0, 90.0f, true},  {0, 150.0f, false}};
  std::vector<Watcher*> props;
  for (const Case& c : cases) props.push_back(&MakeProp({0.0f, 0.0f, c.distance}, c.layer));
  tw.Step();
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(props[i]->becameVisible, cases[i].seen ? 1 : 0) << i;

  // A prop that drives out beyond its layer's distance leaves the view.
  props[0]->transform().SetPosition({0.0f, 0.0f, 55.0f});
  tw.Step();
  EXPECT_EQ(props[0]->becameInvisible, 1);
}

TEST_F(VisibilityTest, SphericalCullingMeasuresFromTheCamera) {
  camera->layerCullDistances[8] = 20.0f;
  Watcher& w = MakeProp({11.0f, 0.0f, 18.0f}, 8);  // at most 18.5 m ahead, at least 20.4 m away
  tw.Step();
  EXPECT_EQ(w.becameVisible, 1);
  camera->layerCullSpherical = true;
  tw.Step();
  EXPECT_EQ(w.becameInvisible, 1);
}

TEST_F(VisibilityTest, DisabledCamerasSeeNothingAndARendererLeavesOnlyWhenNoCameraSeesIt) {
  Watcher& w = MakeProp({0.0f, 0.0f, 10.0f});
  Camera& other = MakeCamera({0.0f, 0.0f, 20.0f});
  other.transform().SetRotation(Euler(0.0f, 180.0f, 0.0f));  // looking back at the prop
  tw.Step();
  EXPECT_EQ(w.becameVisible, 1);
  camera->SetEnabled(false);
  tw.Step();
  EXPECT_EQ(w.becameInvisible, 0);  // still in the other camera's view
  other.gameObject().SetActive(false);
  tw.Step();
  EXPECT_EQ(w.becameInvisible, 1);
  camera->SetEnabled(true);
  tw.Step();
  EXPECT_EQ(w.becameVisible, 2);
}

TEST_F(VisibilityTest, CullingMaskHidesLayers) {
  camera->cullingMask = ~(1U << 5U);
  Watcher& hidden = MakeProp({0.0f, 0.0f, 10.0f}, 5);
  Watcher& shown = MakeProp({0.0f, 0.0f, 10.0f}, 6);
  tw.Step();
  EXPECT_EQ(hidden.becameVisible, 0);
  EXPECT_EQ(shown.becameVisible, 1);
}

TEST_F(VisibilityTest, DisablingTheRendererLeavesTheViewAndEnablingEntersIt) {
  Watcher& w = MakeProp({0.0f, 0.0f, 10.0f});
  auto& r = *w.gameObject().GetComponent<Renderer>();
  r.SetEnabled(false);  // a hidden prop: never seen
  tw.Step();
  EXPECT_EQ(w.becameVisible, 0);
  r.SetEnabled(true);
  tw.Step();
  EXPECT_EQ(w.becameVisible, 1);
  r.SetEnabled(false);
  tw.Step();
  EXPECT_EQ(w.becameInvisible, 1);
}

TEST_F(VisibilityTest, DeactivatedObjectLeavesSilentlyAndEntersAgainWhenActive) {
  Watcher& w = MakeProp({0.0f, 0.0f, 10.0f});
  tw.Step();
  w.gameObject().SetActive(false);
  tw.Step();
  EXPECT_EQ(w.becameInvisible, 0);
  EXPECT_FALSE(w.gameObject().GetComponent<Renderer>()->isVisible());
  w.gameObject().SetActive(true);
  tw.Step();
  EXPECT_EQ(w.becameVisible, 2);
}

TEST_F(VisibilityTest, HandlersMayDestroyTheirObject) {
  // A handler that removes its object at once must not disturb the rest of the pass.
  class SelfDestroyer : public Behaviour {
   public:
    void OnBecameVisible() override { world().DestroyImmediate(gameObject()); }
  };
  Watcher& a = MakeProp({0.0f, 0.0f, 10.0f});
  a.gameObject().AddComponent<SelfDestroyer>();
  Watcher& b = MakeProp({0.0f, 0.0f, 12.0f});
  tw.Step(2);
  EXPECT_EQ(b.becameVisible, 1);
}

TEST_F(VisibilityTest, WorldBoundsFollowPositionRotationAndScale) {
  GameObject& go = world().CreateObject("crate");
  go.transform().SetPosition({1.0f, 2.0f, 3.0f});
  go.transform().SetRotation(Euler(0.0f, 45.0f, 0.0f));
  go.transform().SetLocalScale({2.0f, 1.0f, 2.0f});
  auto& r = go.AddComponent<MeshRenderer>();
  r.mesh = UnitCube();
  const Bounds b = r.bounds();
  EXPECT_TRUE(ApproxEqual(b.center, {1.0f, 2.0f, 3.0f}));
  EXPECT_NEAR(b.extents.x, std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(b.extents.y, 0.5f, 1e-5f);
  EXPECT_NEAR(b.extents.z, std::sqrt(2.0f), 1e-5f);
}

// The renderer keeps its mesh's box: a new mesh, even one where a freed mesh lived, is measured anew.
TEST_F(VisibilityTest, LocalBoundsFollowTheMeshTheRendererIsGiven) {
  auto& r = world().CreateObject("shape").AddComponent<MeshRenderer>();
  EXPECT_TRUE(ApproxEqual(r.localBounds().extents, kZero));
  const MeshPtr cube = UnitCube();
  r.mesh = cube;
  EXPECT_TRUE(ApproxEqual(r.localBounds().extents, Vector3(0.5f)));
  for (int k = 1; k <= 8; ++k) {
    r.mesh = nullptr;
    EXPECT_TRUE(ApproxEqual(r.localBounds().extents, kZero));
    auto grown = std::make_shared<Mesh>(*cube);
    for (Vector3& v : grown->vertices) v = v * static_cast<float>(k) + Vector3(0.0f, 1.0f, 0.0f);
    r.mesh = std::move(grown);
    EXPECT_TRUE(ApproxEqual(r.localBounds().extents, Vector3(0.5f * static_cast<float>(k)))) << k;
    EXPECT_TRUE(ApproxEqual(r.localBounds().center, {0.0f, 1.0f, 0.0f}));
  }
  r.mesh = cube;
  EXPECT_TRUE(ApproxEqual(r.bounds().extents, Vector3(0.5f)));
}

// Renderers are kept by where they stand, so every kind of change that moves a box must reach the
// pass, however far from any view the renderer stood before.
TEST_F(VisibilityTest, ChangesFarFromEveryViewAreSeenWhenTheyBringARendererIntoView) {
  camera->cullingMask = ~(1U << 7U);
  GameObject& carrier = world().CreateObject("carrier");
  carrier.transform().SetPosition({0.0f, -5000.0f, 0.0f});
  Watcher& carried = MakeProp({0.0f, -5000.0f, 0.0f});
  carried.transform().SetParent(&carrier.transform());
  Watcher& grown = MakeProp({900.0f, 0.0f, 50.0f});
  Watcher& relayered = MakeProp({0.0f, 0.0f, 30.0f}, 7);
  tw.Step(2);
  EXPECT_EQ(carried.becameVisible + grown.becameVisible + relayered.becameVisible, 0);

  carrier.transform().SetPosition({0.0f, 0.0f, 20.0f});  // moves its child along
  auto big = std::make_shared<Mesh>(*UnitCube());
  for (Vector3& v : big->vertices) v *= 1800.0f;  // reaches back into the view from 900 m aside
  grown.gameObject().GetComponent<MeshRenderer>()->mesh = big;
  relayered.gameObject().SetLayer(0);
  tw.Step();
  EXPECT_EQ(carried.becameVisible, 1);
  EXPECT_EQ(grown.becameVisible, 1);
  EXPECT_EQ(relayered.becameVisible, 1);

  carrier.transform().SetPosition({0.0f, -5000.0f, 0.0f});
  tw.Step();
  EXPECT_EQ(carried.becameInvisible, 1);
}

// Events of one pass go out in the order the renderers were added, wherever they stand.
TEST_F(VisibilityTest, EventsOfOnePassFollowTheOrderRenderersWereAdded) {
  std::vector<std::string> log;
  class Logger : public Behaviour {
   public:
    Logger(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnBecameVisible() override { log_.push_back(name_); }

   private:
    std::vector<std::string>& log_;
    std::string name_;
  };
  std::vector<Transform*> props;
  for (int i = 0; i < 6; ++i) {
    Watcher& w = MakeProp({300.0f * static_cast<float>(i), 0.0f, -50.0f});  // behind the camera
    w.gameObject().AddComponent<Logger>(log, std::to_string(i));
    props.push_back(&w.transform());
  }
  tw.Step();
  // Last one first, each into a cell of its own.
  for (int i = 5; i >= 0; --i)
    props[static_cast<std::size_t>(i)]->SetPosition(
        {static_cast<float>(i) * 8.0f - 20.0f, 0.0f, 60.0f + 70.0f * static_cast<float>(i % 2)});
  camera->farClipPlane = 500.0f;
  tw.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
}

TEST_F(VisibilityTest, ManyRenderersComeAndGoWhileSomeAreInView) {
  std::vector<GameObject*> props;
  for (int i = 0; i < 400; ++i) {
    const int row = i / 20;
    const float x = static_cast<float>(i % 20 - 10) * 5.0f;
    const float z = static_cast<float>(row) * 5.0f - 40.0f;
    props.push_back(&MakeProp({x, 0.0f, z}).gameObject());
  }
  tw.Step();
  int visible = 0;
  for (GameObject* go : props) visible += go->GetComponent<Renderer>()->isVisible() ? 1 : 0;
  EXPECT_GT(visible, 50);
  EXPECT_LT(visible, 400);
  // Every other one goes, visible or not; the rest keep their state and still hear of moves.
  for (std::size_t i = 0; i < props.size(); i += 2) world().DestroyImmediate(*props[i]);
  tw.Step();
  for (std::size_t i = 1; i < props.size(); i += 2) props[i]->transform().SetPosition({0.0f, 0.0f, 20.0f});
  tw.Step();
  for (std::size_t i = 1; i < props.size(); i += 2) {
    const Watcher& w = *props[i]->GetComponent<Watcher>();
    EXPECT_TRUE(props[i]->GetComponent<Renderer>()->isVisible()) << i;
    EXPECT_EQ(w.becameVisible - w.becameInvisible, 1) << i;
  }
}

// Renderers removed while their moves wait for the pass, and objects with two renderers, where
// removing one must leave the other following its object.
TEST_F(VisibilityTest, MovesPendingForRemovedRenderersAndSecondRenderersOfAnObject) {
  std::vector<GameObject*> props;
  for (int i = 0; i < 6; ++i) {
    props.push_back(&MakeProp({static_cast<float>(i) * 4.0f - 10.0f, 0.0f, -50.0f}).gameObject());  // behind
    props.back()->AddComponent<MeshRenderer>().mesh = UnitCube();
  }
  tw.Step();
  for (GameObject* go : props) go->transform().SetPosition(go->transform().position() * Vector3(1, 1, -1));
  // The first two go while listed; the last entries move into their places.
  world().DestroyImmediate(*props[0]);
  world().DestroyImmediate(*props[1]);
  // One renderer of the third object goes: the object's other renderer still hears of its moves.
  std::vector<MeshRenderer*> third = props[2]->GetComponents<MeshRenderer>();
  world().DestroyImmediate(*third[0]);
  tw.Step();
  for (std::size_t i = 2; i < props.size(); ++i) {
    const std::vector<MeshRenderer*> renderers = props[i]->GetComponents<MeshRenderer>();
    EXPECT_EQ(props[i]->GetComponent<Watcher>()->becameVisible, static_cast<int>(renderers.size())) << i;
    for (const MeshRenderer* r : renderers) EXPECT_TRUE(r->isVisible()) << i;
  }
  for (std::size_t i = 2; i < props.size(); ++i) props[i]->transform().SetPosition({0.0f, -5000.0f, 0.0f});
  tw.Step();
  for (std::size_t i = 2; i < props.size(); ++i) {
    const std::vector<MeshRenderer*> renderers = props[i]->GetComponents<MeshRenderer>();
    EXPECT_EQ(props[i]->GetComponent<Watcher>()->becameInvisible, static_cast<int>(renderers.size())) << i;
    for (const MeshRenderer* r : renderers) EXPECT_FALSE(r->isVisible()) << i;
  }
  EXPECT_EQ(world().GetSystem<VisibilitySystem>().rendererCount(), 7U);
}

TEST_F(VisibilityTest, MainCameraIsTheEnabledOneTaggedMainCamera) {
  Camera& other = MakeCamera({0.0f, 0.0f, 0.0f});
  EXPECT_EQ(Camera::main(world()), camera);
  EXPECT_EQ(Camera::allCameras(world()).size(), 2U);
  camera->SetEnabled(false);
  EXPECT_EQ(Camera::main(world()), nullptr);
  other.gameObject().tag = "MainCamera";
  EXPECT_EQ(Camera::main(world()), &other);
}

TEST_F(VisibilityTest, ViewportPointsRunFromBottomLeftToTopRight) {
  camera->transform().SetPosition({0.0f, 0.0f, -10.0f});
  const Vector3 centre = camera->WorldToViewportPoint({0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(ApproxEqual(centre, {0.5f, 0.5f, 10.0f}));
  const float top = 10.0f * std::tan(30.0f * kDeg2Rad);
  const Vector3 corner = camera->WorldToViewportPoint({top * camera->aspect, top, 0.0f});
  EXPECT_TRUE(ApproxEqual(corner, {1.0f, 1.0f, 10.0f}));
  // The projection agrees: the same point lands on the clip-space corner.
  const Vector4 clip = camera->projectionMatrix() * camera->worldToCameraMatrix() *
                       Vector4(top * camera->aspect, top, 0.0f, 1.0f);
  EXPECT_NEAR(clip.x / clip.w, 1.0f, 1e-4f);
  EXPECT_NEAR(clip.y / clip.w, 1.0f, 1e-4f);
}

}  // namespace
}  // namespace fw
