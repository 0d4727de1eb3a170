// The city's props: templates that stand on their foot, placement of the default city's props under
// one manager, and the main camera's short drawing distance for the prop layer.
#include "world/props.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/camera.hpp"
#include "platform/mesh_renderer.hpp"
#include "platform/physics.hpp"
#include "support/test_world.hpp"
#include "traffic/limit_render_distance.hpp"
#include "traffic/unfreeze_manager.hpp"
#include "traffic/unfreeze_on_collision.hpp"
#include "world/city_generator.hpp"
#include "world/meshes.hpp"

namespace fw {
namespace {

// Instantiates prop templates and places lists of props, then checks their shape, position and
// visibility. Placed props start with their renderers off and are reached through the manager's
// list, which keeps the order of the map's props but leaves out unknown kinds. Tests that need to
// see props therefore call ShowAllPhysicalObjects first. The last test combines this with the main
// camera's distance limit for the prop layer.
class PropPlacementTest : public test::WorldTest {};

TEST_F(PropPlacementTest, EveryKindStandsOnItsFootWithOutwardFacesOnThePropLayer) {
  const PropTemplates templates = MakePropTemplates(world());
  const int layer = world().layers.NameToLayer(kPropLayerName);
  ASSERT_GE(layer, 0);
  for (const char* kind : {"cone", "barrel", "crate", "fence"}) {
    SCOPED_TRACE(kind);
    ASSERT_NE(templates.ForKind(kind), nullptr);
    // Placed at height 2 rather than 0, so the foot check also proves that the shape follows the
    // object's position.
    GameObject& prop = *world().Instantiate(*templates.ForKind(kind), {10.0f, 2.0f, 0.0f}, kIdentity);
    EXPECT_EQ(prop.layer(), layer);
    ASSERT_NE(prop.GetComponent<UnfreezeOnCollision>(), nullptr);
    ASSERT_NE(prop.GetComponent<Rigidbody>(), nullptr);

    const Bounds shape = prop.GetComponent<Collider>()->bounds();
    EXPECT_NEAR(shape.min().y, 2.0f, 0.05f);  // the foot is at the object's origin
    EXPECT_GT(shape.size().y, 0.5f);
    const Bounds drawn = prop.GetComponent<Renderer>()->bounds();
    EXPECT_NEAR(drawn.min().y, shape.min().y, 0.05f);
    EXPECT_NEAR(drawn.max().y, shape.max().y, 0.05f);

    const Mesh& mesh = *static_cast<MeshRenderer*>(prop.GetComponent<Renderer>())->mesh;
    // The origin is at the foot, so outwards has to be measured from the middle of the mesh. For a
    // box 1 m high, the bottom face's centre is at the origin and would give a product of 0,
    // counted as inward; measured from (0, 0.5, 0) it points down like its normal and passes.
    const Vector3 centre = mesh.bounds().center;
    int inward = 0;
    for (std::size_t i = 0; i < mesh.indices.size(); i += 3) {
      const Vector3 a = mesh.vertices[mesh.indices[i]];
      const Vector3 b = mesh.vertices[mesh.indices[i + 1]];
      const Vector3 c = mesh.vertices[mesh.indices[i + 2]];
      // The comparison includes zero, so a triangle without area, whose cross product vanishes,
      // counts as a failure too.
      if (Dot(Cross(b - a, c - a), (a + b + c) / 3.0f - centre) <= 0.0f) ++inward;
    }
    EXPECT_EQ(inward, 0);
  }
  EXPECT_EQ(templates.ForKind("bollard"), nullptr);
}

TEST_F(PropPlacementTest, DefaultCityPropsArePlacedHiddenUnderOneManager) {
  const MapDocument city = GenerateCity(CityOptions{});
  ASSERT_FALSE(city.props.empty());
  std::map<std::string, int> kinds;
  // A missing key starts at 0, so each kind is counted from its first prop. Only the number of
  // different kinds is checked.
  for (const MapProp& p : city.props) ++kinds[p.kind];
  EXPECT_EQ(kinds.size(), 4U) << "cones, barrels, crates and fences";

  UnfreezeManager& manager = PlaceProps(world(), MakePropTemplates(world()), city.props);
  EXPECT_EQ(UnfreezeManager::Instance, &manager);
  // Fatal, because the loop pairs the manager's entry i with the map's prop i.
  ASSERT_EQ(manager.UnfreezeRigidbodies.size(), city.props.size());
  for (std::size_t i = 0; i < city.props.size(); ++i) {
    const UnfreezeOnCollision* prop = manager.UnfreezeRigidbodies[i].Get();
    ASSERT_NE(prop, nullptr);
    EXPECT_TRUE(ApproxEqual(prop->spawnPosition(), city.props[i].position)) << "prop " << i;
    // Brings the map's yaw into the range from 0 up to 360 before comparing: -90 becomes 270, and
    // 270 becomes 630, then 270 again. This holds for yaws down to -360.
    EXPECT_NEAR(prop->transform().eulerAngles().y, std::fmod(city.props[i].yaw + 360.0f, 360.0f), 0.01f);
    EXPECT_FALSE(prop->gameObject().GetComponent<Renderer>()->enabled());
  }
  manager.ShowAllPhysicalObjects();
  for (const auto& entry : manager.UnfreezeRigidbodies) {
    EXPECT_TRUE(entry->gameObject().GetComponent<Renderer>()->enabled());
  }
  EXPECT_EQ(tw.log.Count(LogLevel::Error), 0);
}

TEST_F(PropPlacementTest, UnknownKindIsReportedAndSkipped) {
  tw.ExpectError("has an unknown kind");
  const std::vector<MapProp> props = {{"cone", {0.0f, 0.0f, 0.0f}, 0.0f},
                                      {"bollard", {1.0f, 0.0f, 0.0f}, 0.0f},
                                      {"crate", {2.0f, 0.0f, 0.0f}, 0.0f}};
  UnfreezeManager& manager = PlaceProps(world(), MakePropTemplates(world()), props);
  // The skipped prop leaves no empty entry: the crate, third in the input, moves up to index 1.
  // The logged number still counts in the input list, so the bollard is prop 1.
  ASSERT_EQ(manager.UnfreezeRigidbodies.size(), 2U);
  EXPECT_TRUE(ApproxEqual(manager.UnfreezeRigidbodies[1]->spawnPosition(), props[2].position));
  EXPECT_EQ(tw.log.Count("Prop 1 has an unknown kind \"bollard\""), 1);
}

TEST_F(PropPlacementTest, MainCameraDrawsPropsOnlyNearby) {
  GameObject& cam = world().CreateObject("Main Camera");
  cam.tag = "MainCamera";
  cam.AddComponent<Camera>();
  ASSERT_NE(LimitPropRenderDistance(cam), nullptr);
  const int layer = world().layers.NameToLayer(kPropLayerName);
  EXPECT_FLOAT_EQ(cam.GetComponent<Camera>()->CullDistance(layer), kPropRenderDistance);

  const PropTemplates templates = MakePropTemplates(world());
  // One crate lies 10 m inside the limit and one 10 m beyond it, both straight ahead along z.
  UnfreezeManager& manager = PlaceProps(world(), templates,
                                        {{"crate", {0.0f, 0.0f, kPropRenderDistance - 10.0f}, 0.0f},
                                         {"crate", {0.0f, 0.0f, kPropRenderDistance + 10.0f}, 0.0f}});
  // Without this both crates would stay hidden, and the far one would pass its check for the wrong
  // reason.
  manager.ShowAllPhysicalObjects();
  GameObject& building = world().CreateObject("building");
  // The building stands as far away as the hidden crate but is not on the prop layer, which shows
  // that the limit applies by layer and not to the whole view.
  building.transform().SetPosition({0.0f, 0.0f, kPropRenderDistance + 10.0f});
  auto& drawn = building.AddComponent<MeshRenderer>();
  drawn.mesh = MakeBoxMesh({1.0f, 1.0f, 1.0f});
  // Visibility is read only after the world has been stepped once with everything in place.
  tw.Step();
  EXPECT_TRUE(manager.UnfreezeRigidbodies[0]->gameObject().GetComponent<Renderer>()->isVisible());
  EXPECT_FALSE(manager.UnfreezeRigidbodies[1]->gameObject().GetComponent<Renderer>()->isVisible());
  EXPECT_TRUE(drawn.isVisible());
}

}  // namespace
}  // namespace fw
