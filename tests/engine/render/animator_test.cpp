// Animator: the inverse-kinematics pass runs while the animator is enabled and reads goals back.
#include "platform/animator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/game_object.hpp"
#include "support/test_world.hpp"

namespace fw {
namespace {

// Pins the right hand in its IK hook and notes what the animator reports there.
class HandPinner : public Behaviour {
 public:
  explicit HandPinner(std::vector<std::string>* journal) : journal_(journal) {}
  void Update() override { journal_->push_back("Update"); }
  void LateUpdate() override { journal_->push_back("LateUpdate"); }
  void OnAnimatorIK(int layer) override {
    journal_->push_back("IK" + std::to_string(layer));
    auto& a = *gameObject().GetComponent<Animator>();
    a.SetIKPositionWeight(AvatarIKGoal::RightHand, 1.0f);
    a.SetIKRotationWeight(AvatarIKGoal::RightHand, 0.25f);
    a.SetIKPosition(AvatarIKGoal::RightHand, target);
    a.SetIKRotation(AvatarIKGoal::RightHand, Euler(0.0f, 90.0f, 0.0f));
    seenWeight = a.GetIKPositionWeight(AvatarIKGoal::RightHand);
    seenPosition = a.GetIKPosition(AvatarIKGoal::RightHand);
  }
  Vector3 target{1.0f, 2.0f, 3.0f};
  float seenWeight = -1.0f;
  Vector3 seenPosition{0.0f};

 private:
  std::vector<std::string>* journal_;
};

class AnimatorTest : public ::testing::Test {
 protected:
  AnimatorTest() {
    GameObject& driver = tw.world().CreateObject("driver");
    animator = &driver.AddComponent<Animator>();
    pinner = &driver.AddComponent<HandPinner>(&journal);
  }
  std::vector<std::string> journal;
  test::TestWorld tw;
  Animator* animator = nullptr;
  HandPinner* pinner = nullptr;
};

TEST_F(AnimatorTest, IKHookRunsAfterUpdateAndBeforeLateUpdateAndReadsGoalsBack) {
  tw.Step();
  EXPECT_EQ(journal, (std::vector<std::string>{"Update", "IK0", "LateUpdate"}));
  EXPECT_FLOAT_EQ(pinner->seenWeight, 1.0f);
  EXPECT_EQ(pinner->seenPosition, Vector3(1.0f, 2.0f, 3.0f));
  EXPECT_FLOAT_EQ(animator->GetIKRotationWeight(AvatarIKGoal::RightHand), 0.25f);
  EXPECT_TRUE(ApproxEqual(animator->GetIKRotation(AvatarIKGoal::RightHand), Euler(0.0f, 90.0f, 0.0f)));
  // The other goals are untouched.
  EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::LeftHand), 0.0f);
  EXPECT_EQ(animator->lastIKPassFrame(), 1);
}

TEST_F(AnimatorTest, NoIKPassWhileTheAnimatorIsDisabledOrItsObjectInactive) {
  animator->SetEnabled(false);
  tw.Step();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "IK0"), 0);
  animator->SetEnabled(true);
  animator->gameObject().SetActive(false);
  tw.Step();
  animator->gameObject().SetActive(true);
  tw.Step();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "IK0"), 1);
  pinner->SetEnabled(false);  // a disabled component gets no hook either
  tw.Step();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "IK0"), 1);
}

TEST_F(AnimatorTest, WeightsClampToZeroToOne) {
  const std::vector<std::pair<float, float>> cases = {
      {-0.5f, 0.0f}, {0.3f, 0.3f}, {2.0f, 1.0f}, {std::nanf(""), 0.0f}};
  for (const auto& [given, expected] : cases) {
    animator->SetIKPositionWeight(AvatarIKGoal::LeftFoot, given);
    animator->SetIKRotationWeight(AvatarIKGoal::RightFoot, given);
    EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::LeftFoot), expected) << given;
    EXPECT_FLOAT_EQ(animator->GetIKRotationWeight(AvatarIKGoal::RightFoot), expected) << given;
  }
}

}  // namespace
}  // namespace fw
