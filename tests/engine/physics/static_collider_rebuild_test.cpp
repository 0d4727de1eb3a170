// Static colliders changed several times before a step: rebuilt from their latest settings, and
// their old simulation objects released safely (the address sanitizer build checks the latter).
#include <gtest/gtest.h>

#include "engine/physics/physics_fixture.hpp"

namespace fw::test {
namespace {

using StaticColliderRebuildTest = PhysicsTest;

TEST_F(StaticColliderRebuildTest, ShelfResizedTwiceBeforeTheStepCarriesABox) {
  GameObject& shelf = world().CreateObject("shelf");
  shelf.transform().SetPosition({0.0f, 1.0f, 0.0f});
  auto& box = shelf.AddComponent<BoxCollider>();
  box.SetSize({0.2f, 0.2f, 0.2f});
  box.SetSize({4.0f, 0.2f, 4.0f});
  GameObject& crate = Box("crate", {0.0f, 2.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, 10.0f);
  box.SetCenter({0.0f, 0.0f, 0.0f});  // a third change, after a body made the world flush

  tw.StepSeconds(2.0f);
  EXPECT_NEAR(crate.transform().position().y, 1.1f + 0.25f, 0.02f);
}

}  // namespace
}  // namespace fw::test
