// Transforms: hierarchy, local and world poses, re-parenting, conversions.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/transform_watcher.hpp"
#include "support/test_world.hpp"
#include "support/vector_expect.hpp"

namespace fw {
namespace {

using test::ExpectVec;

using test::WorldTest;

class Transforms : public WorldTest {
 protected:
  // Must be declared before child, whose initializer uses it: members are initialized in
  // declaration order.
  Transform& parent = world().CreateObject("parent").transform();
  Transform& child = world().CreateObject("child", &parent.gameObject()).transform();
};

TEST_F(Transforms, ChildWorldPoseFollowsItsParent) {
  parent.SetPositionAndRotation({10, 0, 0}, Euler(0, 90, 0));
  parent.SetLocalScale({2, 2, 2});
  child.SetLocalPosition({0, 0, 1});
  // The local (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0) by the yaw, then moved by (10,
  // 0, 0).
  ExpectVec(child.position(), {12, 0, 0});
  ExpectVec(child.forward(), {1, 0, 0});
  ExpectVec(child.lossyScale(), {2, 2, 2});
  parent.SetPosition({0, 5, 0});  // cached poses refresh
  ExpectVec(child.position(), {2, 5, 0});
  ExpectVec(parent.InverseTransformPoint(child.position()), {0, 0, 1});
  // A direction is only rotated and keeps its length of 1; a vector is scaled as well, so the same
  // input gives 2 on the next check.
  ExpectVec(parent.TransformDirection({0, 0, 1}), {1, 0, 0});
  ExpectVec(parent.TransformVector({0, 0, 1}), {2, 0, 0});
  ExpectVec(parent.InverseTransformDirection({1, 0, 0}), {0, 0, 1});
}

TEST_F(Transforms, SettingWorldPoseOfAChildWritesItsLocalPose) {
  parent.SetPositionAndRotation({1, 2, 3}, Euler(0, 180, 0));
  child.SetPosition({1, 2, 4});
  // The world offset from the parent is (0, 0, 1); undoing the parent's half turn makes it (0, 0,
  // -1).
  ExpectVec(child.localPosition(), {0, 0, -1});
  child.SetRotation(kIdentity);
  // To face along the world axes under a parent turned by 180 degrees, the child needs a half turn
  // of its own.
  ExpectVec(child.localEulerAngles(), {0, 180, 0}, 1e-3f);
}

TEST_F(Transforms, SetParentKeepsOrDropsTheWorldPose) {
  tw.ExpectError("under its own descendant");
  Transform& other = world().CreateObject("other").transform();
  other.SetPosition({5, 0, 0});
  child.SetLocalPosition({1, 0, 0});
  // Keeping the world pose rewrites the local one: 1 - 5 = -4 on x.
  child.SetParent(&other, true);
  ExpectVec(child.position(), {1, 0, 0});
  ExpectVec(child.localPosition(), {-4, 0, 0});
  // Without keeping the world pose the local -4 stays, and under a parent at the origin it becomes
  // the world position.
  child.SetParent(&parent, false);
  ExpectVec(child.localPosition(), {-4, 0, 0});
  ExpectVec(child.position(), {-4, 0, 0});
  EXPECT_EQ(&child.root(), &parent);
  EXPECT_EQ(other.childCount(), 0);
  child.SetParent(nullptr);
  EXPECT_EQ(&child.root(), &child);
  // A cycle is refused.
  child.SetParent(&parent);
  // The request is dropped with an error and the old links stay; a loop would leave root() with no
  // top to find.
  parent.SetParent(&child);
  EXPECT_EQ(parent.parent(), nullptr);
}

TEST_F(Transforms, ChildrenByIndexAndByName) {
  world().CreateObject("wheel", &child.gameObject());
  EXPECT_EQ(parent.childCount(), 1);
  EXPECT_EQ(&parent.GetChild(0), &child);
  ASSERT_NE(parent.Find("child/wheel"), nullptr);
  EXPECT_EQ(parent.Find("child/wheel")->gameObject().name, "wheel");
  // A bare name matches direct children only, so a grandchild needs the full path with slashes.
  EXPECT_EQ(parent.Find("wheel"), nullptr);
  EXPECT_EQ(parent.Find("child"), &child);
}

TEST_F(Transforms, RotateAboutOwnOrWorldAxesAndSetUp) {
  parent.SetRotation(Euler(0, 90, 0));
  parent.Rotate({90, 0, 0}, Space::Self);  // pitch about its own right axis (-z in world)
  ExpectVec(parent.forward(), {0, -1, 0});
  parent.SetRotation(Euler(0, 90, 0));
  // The heading already lies along the world x axis, so the turn leaves it alone and moves only
  // the up axis, from +y to +z.
  parent.Rotate({90, 0, 0}, Space::World);  // about the world x axis
  ExpectVec(parent.forward(), {1, 0, 0});
  ExpectVec(parent.up(), {0, 0, 1});

  parent.SetRotation(Euler(0, 90, 0));
  // This slope is at right angles to the +x heading, so the turn from +y to it goes about the x
  // axis and cannot disturb the heading.
  const Vector3 slope = Normalized({0, 1, -1});
  parent.SetUp(slope);
  ExpectVec(parent.up(), slope);
  ExpectVec(parent.forward(), {1, 0, 0});  // the shortest turn keeps the heading
}

TEST_F(Transforms, ReparentingUnderAnInactiveParentDeactivates) {
  GameObject& off = world().CreateObject("off");
  off.SetActive(false);
  child.SetParent(&off.transform());
  EXPECT_FALSE(child.gameObject().activeInHierarchy());
  child.SetParent(&parent);
  // The child's own active flag was never cleared, so an active parent is enough to bring it back.
  EXPECT_TRUE(child.gameObject().activeInHierarchy());
}

// Counts the changes it hears of.
struct CountingWatcher final : TransformWatcher {
  int heard = 0;
  void OnWatchedChange(Transform& /*changed*/) override { ++heard; }
};

TEST_F(Transforms, AWatcherHearsOnceOfAMoveAnAncestorsMoveOrANewLayer) {
  // The order matters: the parent's move must come before the child is detached, or the child
  // would not be affected by it.
  const std::vector<std::function<void()>> changes = {
      [&] { child.SetLocalPosition({1, 0, 0}); }, [&] { child.SetRotation(Euler(0, 30, 0)); },
      [&] { parent.SetPosition({0, 2, 0}); },     [&] { child.SetParent(nullptr); },
      [&] { child.gameObject().SetLayer(5); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // Each round has a fresh watcher. Its watch ends with the change it hears, so no pointer to it
    // is left when it goes out of scope.
    CountingWatcher w;
    TransformWatch::Set(child, &w);
    child.gameObject().SetLayer(child.gameObject().layer());  // the same layer is no change
    EXPECT_EQ(w.heard, 0);
    changes[i]();
    EXPECT_EQ(w.heard, 1);
    // The watch is already cleared after one notice; a watcher that wants the next change has to
    // be set again.
    EXPECT_EQ(TransformWatch::Get(child), nullptr);
    changes[i]();  // the watch has ended
    child.SetLocalPosition({0, 0, 3});
    EXPECT_EQ(w.heard, 1);
  }
  CountingWatcher gone;
  TransformWatch::Set(child, &gone);
  // Setting null withdraws a watch that has not fired yet, which a watcher needs before it is
  // destroyed.
  TransformWatch::Set(child, nullptr);
  child.SetLocalPosition({4, 0, 0});
  EXPECT_EQ(gone.heard, 0);
}

}  // namespace
}  // namespace fw
