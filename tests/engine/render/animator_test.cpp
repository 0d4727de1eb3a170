// Animator: the inverse-kinematics pass runs while the animator is enabled and reads goals back;
// the figure's own animation and the two-bone solver that pins limbs to their goals.
#include "platform/animator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/game_object.hpp"
#include "platform/transform.hpp"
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
    // The layer number goes into the entry, so a pass over layer 0 reads "IK0", the string the
    // tests compare and count.
    journal_->push_back("IK" + std::to_string(layer));
    // Dereferenced unchecked: the object must carry an Animator, which the fixture adds before
    // this behaviour.
    auto& a = *gameObject().GetComponent<Animator>();
    a.SetIKPositionWeight(AvatarIKGoal::RightHand, 1.0f);
    // A different value from the position weight, so a mix-up of the two would show in the test.
    a.SetIKRotationWeight(AvatarIKGoal::RightHand, 0.25f);
    a.SetIKPosition(AvatarIKGoal::RightHand, target);
    a.SetIKRotation(AvatarIKGoal::RightHand, Euler(0.0f, 90.0f, 0.0f));
    seenWeight = a.GetIKPositionWeight(AvatarIKGoal::RightHand);
    seenPosition = a.GetIKPosition(AvatarIKGoal::RightHand);
  }
  Vector3 target{1.0f, 2.0f, 3.0f};
  // Neither start value can come out of a working hook: weights are clamped to 0..1 and the target
  // is not the origin. A hook that did not run therefore fails the checks.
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
  // Declared before the world so that it is destroyed after it: the pinner living in that world
  // holds a raw pointer to this vector.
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
  // One step has run, and the pass counts it as frame 1, not 0.
  EXPECT_EQ(animator->lastIKPassFrame(), 1);
}

TEST_F(AnimatorTest, NoIKPassWhileTheAnimatorIsDisabledOrItsObjectInactive) {
  animator->SetEnabled(false);
  tw.Step();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "IK0"), 0);
  // Enabled again before the object goes inactive, so the second step tests inactivity alone.
  animator->SetEnabled(true);
  animator->gameObject().SetActive(false);
  tw.Step();
  animator->gameObject().SetActive(true);
  tw.Step();
  // The journal is not cleared between steps. Of the three so far, only the last had both the
  // component enabled and the object active, hence one entry in total.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "IK0"), 1);
  pinner->SetEnabled(false);  // a disabled component gets no hook either
  tw.Step();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "IK0"), 1);
}

TEST_F(AnimatorTest, WeightsClampToZeroToOne) {
  // Comparisons with NaN are false, so a clamp built on them alone could let it through; here it
  // must come out as 0.
  const std::vector<std::pair<float, float>> cases = {
      {-0.5f, 0.0f}, {0.3f, 0.3f}, {2.0f, 1.0f}, {std::nanf(""), 0.0f}};
  for (const auto& [given, expected] : cases) {
    animator->SetIKPositionWeight(AvatarIKGoal::LeftFoot, given);
    animator->SetIKRotationWeight(AvatarIKGoal::RightFoot, given);
    EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::LeftFoot), expected) << given;
    EXPECT_FLOAT_EQ(animator->GetIKRotationWeight(AvatarIKGoal::RightFoot), expected) << given;
  }
}

// A right arm hanging from the shoulder: upper arm and forearm 0.3 m each, the elbow bending back.
class ArmTest : public ::testing::Test {
 protected:
  ArmTest() {
    World& w = tw.world();
    GameObject& figure = w.CreateObject("figure");
    figure.transform().SetPosition({0.0f, 0.0f, 5.0f});
    shoulder = &w.CreateObject("shoulder", &figure).transform();
    // With the figure at z = 5 the shoulder stands at (0.2, 1.4, 5) in the world, the elbow at y =
    // 1.1 and the hand at y = 0.8. Each bone is a child of the one before, which SetLimb insists
    // on.
    shoulder->SetLocalPosition({0.2f, 1.4f, 0.0f});
    elbow = &w.CreateObject("elbow", &shoulder->gameObject()).transform();
    elbow->SetLocalPosition({0.0f, -0.3f, 0.0f});
    hand = &w.CreateObject("hand", &elbow->gameObject()).transform();
    hand->SetLocalPosition({0.0f, -0.3f, 0.0f});
    animator = &figure.AddComponent<Animator>();
    // EXPECT and not ASSERT, because a fatal assertion contains a return statement that a
    // constructor does not accept.
    EXPECT_TRUE(animator->SetLimb(AvatarIKGoal::RightHand, *shoulder, *elbow, *hand, {0.0f, 0.0f, -1.0f}));
  }
  // The target is in world space. The goal is set from outside the IK hook, so the next step must
  // apply it with no behaviour on the figure.
  void Pin(const Vector3& target, float weight = 1.0f) {
    animator->SetIKPosition(AvatarIKGoal::RightHand, target);
    animator->SetIKPositionWeight(AvatarIKGoal::RightHand, weight);
  }
  test::TestWorld tw;
  Animator* animator = nullptr;
  Transform* shoulder = nullptr;
  Transform* elbow = nullptr;
  Transform* hand = nullptr;
};

TEST_F(ArmTest, TheHandReachesEveryTargetWithinReachAndTheBonesKeepTheirLength) {
  const Vector3 s = shoulder->position();
  // Distances from the shoulder are about 0.40, 0.44, 0.56, 0.59 and 0.07 m, all inside the 0.6 m
  // that two 0.3 m bones can span.
  const Vector3 targets[] = {s + Vector3(0.0f, -0.2f, 0.35f), s + Vector3(0.3f, 0.1f, 0.3f),
                             s + Vector3(-0.1f, -0.55f, 0.05f), s + Vector3(0.0f, -0.59f, 0.0f),
                             s + Vector3(0.05f, 0.02f, 0.05f)};  // folded right up
  for (const Vector3& target : targets) {
    Pin(target);
    tw.Step();
    EXPECT_LT(Distance(hand->position(), target), 0.01f) << target.x << " " << target.y << " " << target.z;
    // The solver may only turn joints; a hand dragged to its target by moving bones would fail
    // here.
    EXPECT_NEAR(Distance(shoulder->position(), elbow->position()), 0.3f, 1e-4f);
    EXPECT_NEAR(Distance(elbow->position(), hand->position()), 0.3f, 1e-4f);
  }
  // Half the weight: half way from the animated hand to the target.
  const Vector3 rest = s + Vector3(0.0f, -0.6f, 0.0f);
  Pin(s + Vector3(0.0f, -0.3f, 0.3f), 0.5f);
  tw.Step();
  // The blend starts from the hanging pose, not from the folded one the last target left behind.
  // Half way is (0, -0.45, 0.15) from the shoulder, about 0.47 m out and so reachable.
  EXPECT_LT(Distance(hand->position(), Lerp(rest, s + Vector3(0.0f, -0.3f, 0.3f), 0.5f)), 0.01f);
}

TEST_F(ArmTest, OutOfReachTheArmStraightensTowardsTheTargetAndBadTargetsChangeNothing) {
  const Vector3 s = shoulder->position();
  const Vector3 far = s + Vector3(3.0f, 1.0f, 2.0f);
  Pin(far);
  tw.Step();
  const Vector3 reach = hand->position() - s;
  EXPECT_NEAR(Magnitude(reach), 0.6f, 1e-3f);
  // The target is about 3.7 m away, and a cosine of 0.9999 allows the arm to point less than one
  // degree off it.
  EXPECT_GT(Dot(Normalized(reach), Normalized(far - s)), 0.9999f);

  // Right on the shoulder, or not a number: nothing breaks and nothing turns to NaN.
  for (const Vector3& bad :
       {s, Vector3(std::nanf(""), 0.0f, 0.0f), Vector3(std::numeric_limits<float>::infinity(), 1.0f, 1.0f)}) {
    Pin(bad);
    tw.Step();
    const Vector3 p = hand->position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    // Finite positions alone would also pass with the joints collapsed onto one point, so the
    // forearm must keep its length too.
    EXPECT_NEAR(Distance(elbow->position(), p), 0.3f, 1e-3f);
  }
}

TEST_F(ArmTest, WithoutWeightTheFigurePlaysItsOwnAnimationUntouched) {
  animator->AddAnimatedJoint(*shoulder, kRight, 10.0f, 1.0f);
  Pin(shoulder->position() + Vector3(0.3f, 0.0f, 0.3f));
  tw.StepSeconds(0.5f);
  // Half a second at full weight has bent the arm. With the weight at 0, nothing of that pose may
  // remain.
  Pin(kZero, 0.0f);
  // The rotation weight is still 0, so this goal must have no effect until the weight is raised
  // further down.
  animator->SetIKRotation(AvatarIKGoal::RightHand, Euler(0.0f, 90.0f, 0.0f));
  tw.StepSeconds(0.25f);  // a quarter period on: the swing is at its widest
  // Taken from the world's own clock, so rounding in the number of steps does not matter. Near
  // 0.75 s the sine is -1 and the shoulder stands at about -10 degrees.
  const Quaternion clip = AngleAxis(10.0f * std::sin(2.0f * kPi * tw.world().time.time), kRight);
  EXPECT_LT(Angle(shoulder->localRotation(), clip), 0.01f);
  // No clip drives the elbow or the hand, yet both must return to their rest rotation after the
  // solver has turned them.
  EXPECT_TRUE(ApproxEqual(elbow->localRotation(), kIdentity));
  EXPECT_TRUE(ApproxEqual(hand->localRotation(), kIdentity));

  // The rotation weight turns the hand to the goal's rotation.
  animator->SetIKRotationWeight(AvatarIKGoal::RightHand, 1.0f);
  tw.Step();
  EXPECT_LT(Angle(hand->rotation(), Euler(0.0f, 90.0f, 0.0f)), 0.05f);
}

TEST_F(ArmTest, ALimbWhoseBonesDoNotNestIsRefusedAndALostBoneIsSkipped) {
  tw.ExpectError("must nest");
  // The same chain in reverse: the hand is a descendant of the shoulder, not its ancestor.
  EXPECT_FALSE(animator->SetLimb(AvatarIKGoal::LeftHand, *hand, *elbow, *shoulder));
  EXPECT_FALSE(animator->HasLimb(AvatarIKGoal::LeftHand));
  EXPECT_TRUE(animator->HasLimb(AvatarIKGoal::RightHand));
  // Full weight, so the next pass has a reason to solve the limb whose hand is about to go.
  Pin(shoulder->position() + Vector3(0.3f, 0.0f, 0.0f));
  tw.world().DestroyImmediate(hand->gameObject());
  tw.Step(2);
  EXPECT_FALSE(animator->HasLimb(AvatarIKGoal::RightHand));
}

}  // namespace
}  // namespace fw
