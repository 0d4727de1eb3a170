// The per-frame movement: stopping and accelerating, dead ends, waiting at lane ends, moving on,
// the horn behind a player-held queue, wrecked vehicles put back far away, and calculations run in
// physics steps.
#include <gtest/gtest.h>

#include "platform/audio_source.hpp"
#include "platform/physics.hpp"
#include "traffic/ai_car_handler.hpp"
#include "traffic/traffic_fixture.hpp"

namespace fw {
namespace {

using test::TrafficTest;
using Block = TrafficLaneManager::BlockageType;

// The frame length that the expected values below are worked out with: at 15 m/s one frame covers
// 0.25 m, and 55 frames last about 0.917 s.
constexpr float kFrame = 1.0f / 60.0f;

// Each test lays roads and lanes, spawns vehicles on them and then runs the traffic with Step.
// Vehicles are placed by progress, the fraction of the lane already driven, so 0.01 on a 1000 m
// lane is 10 m. Most players stand some 20 m or more beside the lane: near enough to give detailed
// calculation, too far across to block it.
class Movement : public TrafficTest {
 protected:
  // A straight 1000 m lane along +z from the origin.
  int LongLane() {
    const int road = AddRoad();
    AddLane(road, {0, 0, 0}, {0, 0, 1000});
    return road;
  }
};

TEST_F(Movement, NothingMovesWithoutAMonitoredTransform) {
  const int road = LongLane();
  AIVehicleLaneData& rec = Spawn(road, 0, 0.3f);
  Step(30);
  // Exact equality on purpose: the record must not have been advanced at all, not merely by very
  // little.
  EXPECT_EQ(rec.VehicleProgress, 0.3f);
  AddPlayer({25, 0, 300});
  Step(30);
  EXPECT_GT(rec.VehicleProgress, 0.3f);
}

TEST_F(Movement, ABlockedVehicleStopsInOneStepAndCruisesAgainAfterAboutASecond) {
  const int road = LongLane();
  Spawn(road, 0, 0.5f);
  Spawn(road, 0, 0.505f);  // 5 m ahead: inside the 10 m window
  // Both references are taken after the second spawn, since adding a record to a lane may move the
  // records already in it.
  AIVehicleLaneData& follower = Rec(road, 0, 0);
  AIVehicleLaneData& ahead = Rec(road, 0, 1);
  Park(ahead);
  AddPlayer({25, 0, 500});

  Step();
  EXPECT_EQ(follower.VehicleSpeed, 0.0f);
  EXPECT_EQ(follower.LastBlockageReason, Block::AI);
  EXPECT_EQ(follower.CalculationMode, 0);
  const float stoppedAt = follower.VehicleProgress;
  Step(10);
  EXPECT_EQ(follower.VehicleProgress, stoppedAt);

  // Puts the leader 400 m further on, so the follower's window is empty from the next step.
  ahead.VehicleProgress = 0.9f;
  Step(55);
  EXPECT_LT(follower.VehicleSpeed, 1.0f);
  // Speed is a fraction of cruising speed and grows by the frame time, one unit per second. Growth
  // has to begin in the very first free step: 55 steps give 0.917, and one lost step would already
  // miss the tolerance.
  EXPECT_NEAR(follower.VehicleSpeed, 55 * kFrame, 1e-4f);
  Step(7);
  EXPECT_GE(follower.VehicleSpeed, 1.0f);
  // The step that reaches 1 may overshoot it by up to one frame's gain, after which the speed
  // stops growing. 62 steps of unchecked growth would give 1.033, above this bound.
  EXPECT_LE(follower.VehicleSpeed, 1.0f + kFrame + 1e-5f);
  EXPECT_EQ(follower.LastBlockageReason, Block::None);
}

TEST_F(Movement, ProgressFollowsTheLaneLengthAlsoAfterItsCurveIsReplaced) {
  const int road = LongLane();
  const int shortRoad = AddRoad();
  AddLane(shortRoad, {500, 0, 0}, {500, 0, 250});
  manager().SetActiveMap(0);  // lane lengths are read from the map now
  AIVehicleLaneData& rec = Spawn(road, 0, 0.5f);
  AddPlayer({25, 0, 500});
  Step();
  // At cruising speed a lane is covered at 15 m/s.
  float before = rec.VehicleProgress;
  Step();
  // 0.25 m of a 1000 m lane is a gain of 0.00025 per frame.
  EXPECT_NEAR(rec.VehicleProgress - before, 15.0f * kFrame / 1000.0f, 1e-6f);

  // The map is not activated again after the swap, so the new length has to be picked up from the
  // curve itself. The same 0.25 m is now 0.001 of the lane, four times as much.
  Lane(road, 0).Bezier = Lane(shortRoad, 0).Bezier;  // a 250 m curve in its place
  before = rec.VehicleProgress;
  Step();
  EXPECT_NEAR(rec.VehicleProgress - before, 15.0f * kFrame / 250.0f, 1e-6f);
}

TEST_F(Movement, ADeadEndHoldsAVehicleForGood) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 100});
  AIVehicleLaneData& rec = Spawn(road, 0, 0.9f);
  AddPlayer({25, 0, 90});
  // The end is 10 m away, under a second at cruising speed, so 60 frames are enough to arrive.
  Step(60);
  ASSERT_EQ(rec.VehicleProgress, 1.0f);
  for (int frame = 0; frame < 30 * 60; ++frame) {
    Step();
    ASSERT_EQ(rec.VehicleProgress, 1.0f);
    ASSERT_EQ(rec.VehicleSpeed, 0.0f);
    // The timer has to be held near 10 s for as long as the vehicle waits. If it merely counted
    // down it would drop below 9.9 after about six frames, and it would run out well within these
    // 30 s.
    ASSERT_GT(rec.TimeUntilNextProgressCheck, 9.9f) << "the occupancy check came due at frame " << frame;
  }
}

TEST_F(Movement, ALaneEndWaitsUntilEveryJoinedLaneAccepts) {
  const int feeder = AddRoad();
  AddLane(feeder, {0, 0, 0}, {0, 0, 100});
  const int left = AddRoad();
  AddLane(left, {0, 0, 100}, {-40, 0, 140});
  const int right = AddRoad();
  AddLane(right, {0, 0, 100}, {40, 0, 140});
  Join(feeder, 0, left, 0);
  Join(feeder, 0, right, 0);
  // About a metre into the right-hand lane, inside the stretch that an arriving vehicle needs
  // free.
  AIVehicleLaneData& blocker = Spawn(right, 0, 0.02f);
  Park(blocker);
  AIVehicleLaneData& rec = Spawn(feeder, 0, 1.0f);
  // Copied now because the record leaves the feeder when the vehicle moves on; `rec` must not be
  // read after that.
  const int id = rec.VehicleID;
  AddPlayer({25, 0, 95});

  Step(120);
  ASSERT_EQ(Lane(feeder, 0).TotalActiveAIVehicles, 1);
  EXPECT_EQ(rec.VehicleProgress, 1.0f);
  EXPECT_EQ(rec.VehicleSpeed, 0.0f);
  EXPECT_EQ(Lane(left, 0).TotalActiveAIVehicles, 0) << "the free lane alone is not enough";

  // Some 34 m into its lane, well past the first 10 m that count. A single step then has to be
  // enough, so a waiting vehicle tries again every frame.
  blocker.VehicleProgress = 0.6f;
  Step();
  EXPECT_EQ(Lane(feeder, 0).TotalActiveAIVehicles, 0);
  const int onLeft = Lane(left, 0).TotalActiveAIVehicles;
  // Leaves out the blocker, which stays on the right-hand lane throughout.
  const int onRight = Lane(right, 0).TotalActiveAIVehicles - 1;
  ASSERT_EQ(onLeft + onRight, 1);
  // An arriving record is added behind those already there, so on the right it comes second, after
  // the blocker.
  const AIVehicleLaneData& moved = onLeft == 1 ? Rec(left, 0) : Rec(right, 0, 1);
  EXPECT_EQ(moved.VehicleID, id);
  EXPECT_EQ(moved.CalculationMode, 0);
}

TEST_F(Movement, ALaneEndSpreadsItsVehiclesOverEveryJoinedLane) {
  const int feeder = AddRoad();
  AddLane(feeder, {0, 0, -300}, {0, 0, 100});  // starts far enough from the player to spawn on
  const int left = AddRoad();
  AddLane(left, {0, 0, 100}, {-40, 0, 140});
  const int right = AddRoad();
  AddLane(right, {0, 0, 100}, {40, 0, 140});
  Join(feeder, 0, left, 0);
  Join(feeder, 0, right, 0);
  AddPlayer({25, 0, 95});

  constexpr int kVehicles = 16;
  for (int i = 0; i < kVehicles; ++i) {
    Spawn(feeder, 0, 1.0f);
    // Gives each vehicle up to a second to leave, and stops stepping as soon as the feeder is
    // empty.
    for (int frame = 0; frame < 60 && Lane(feeder, 0).TotalActiveAIVehicles > 0; ++frame) Step();
    ASSERT_EQ(Lane(feeder, 0).TotalActiveAIVehicles, 0) << "vehicle " << i << " never moved on";
    // Out of the way of the next one, each at its own place.
    for (const int road : {left, right}) {
      for (AIVehicleLaneData& rec : Lane(road, 0).ActiveAIVehicles) {
        // Only a fresh arrival is still below 0.2. It is moved to 0.3 for the first vehicle and up
        // to 0.9 for the sixteenth, at least 17 m into the lane. Left at the start it would hold
        // up the next vehicle, since a lane end waits for every joined lane.
        if (rec.VehicleProgress < 0.2f) rec.VehicleProgress = 0.3f + 0.04f * static_cast<float>(i);
        Park(rec);
      }
    }
  }
  const int onLeft = Lane(left, 0).TotalActiveAIVehicles;
  const int onRight = Lane(right, 0).TotalActiveAIVehicles;
  EXPECT_EQ(onLeft + onRight, kVehicles);
  // A fair draw: 16 coin tosses land at least 4 each way for all but about one seed in fifty.
  EXPECT_GE(onLeft, 4);
  EXPECT_GE(onRight, 4);
}

TEST_F(Movement, ALaneChangeSlidesOverWhileBlockedAndEndsWithinATenthOfAMetre) {
  const int road = LongLane();
  Spawn(road, 0, 0.5f);
  Spawn(road, 0, 0.505f);
  AIVehicleLaneData& rec = Rec(road, 0, 0);
  Park(Rec(road, 0, 1));  // holds it up, so that every check finds the way blocked
  AddPlayer({25, 0, 500});
  Step();
  ASSERT_EQ(rec.VehicleSpeed, 0.0f);
  VehicleTrafficData& car = Car(rec.VehicleID);
  // Starts the lane change by hand, so the slide is tested apart from whatever would normally
  // trigger it.
  car.IsChangingLane = true;
  car.LaneChangePositionOffset = {2, 0, 0};

  float last = 2.0f;
  int frames = 0;
  // At 2.5 m/s a frame closes about 0.042 m, so going from 2 m to 0.1 m takes about 46 frames. The
  // limit of 120 only keeps a slide that never ends from hanging the test.
  while (car.IsChangingLane && frames < 120) {
    Step();
    ++frames;
    const float now = Magnitude(car.LaneChangePositionOffset);
    EXPECT_LE(now, last);
    EXPECT_LE(last - now, 2.5f * kFrame + 1e-5f) << "slides at 2.5 m/s";
    if (car.IsChangingLane) {
      EXPECT_GT(now, 0.1f);
      // The lane runs along x = 0, so the vehicle's x coordinate is the sideways offset itself.
      EXPECT_NEAR(car.VehicleObj->transform().position().x, car.LaneChangePositionOffset.x, 1e-4f)
          << "placed beside its lane by the offset";
    }
    last = now;
  }
  ASSERT_FALSE(car.IsChangingLane);
  EXPECT_LE(last, 0.1f);
  // The last frame can take at most 0.042 m off an offset that was still above 0.1 m, so the
  // result cannot lie below about 0.058 m.
  EXPECT_GT(last, 0.1f - 2.5f * kFrame - 1e-5f) << "ends at the first check within 0.1 m";
  Step(30);
  // The remainder is neither cleared nor reduced further, hence the exact comparison after 30 more
  // frames.
  EXPECT_EQ(Magnitude(car.LaneChangePositionOffset), last) << "once done, the offset stays";
}

TEST_F(Movement, ASirenSlowsLaneZeroDownToAFloorAndMovesOtherLanesOneDown) {
  const int road = AddRoad();
  AddLane(road, {0, 0, 0}, {0, 0, 1000});
  AddLane(road, {4, 0, 0}, {4, 0, 1000});
  const int junction = AddRoad();
  AddLane(junction, {100, 0, 0}, {100, 0, 100});
  TrafficLaneManager& m = manager();
  const float dt = 0.1f;

  struct Case {
    float speed;
    float expected;
  };
  // Lane 0 has nowhere to go: it slows while at 0.3 or faster.
  const int first = Spawn(road, 0, 0.2f).VehicleID;
  // Each slowed case loses exactly dt. The floor is tested against the speed before the cut, so
  // 0.3 still drops to 0.2, while 0.29 is left alone.
  for (const Case c : {Case{1.0f, 0.9f}, Case{0.5f, 0.4f}, Case{0.3f, 0.2f}, Case{0.29f, 0.29f}}) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed);
    Car(first).Speed = c.speed;
    EXPECT_FALSE(m.RespondToSiren(map().RoadData[road], 0, 0, dt));
    EXPECT_NEAR(Car(first).Speed, c.expected, 1e-6f);
    EXPECT_FALSE(Car(first).IsChangingLane);
  }

  AIVehicleLaneData& onJunction = Spawn(junction, 0, 0.5f);
  map().RoadData[junction].IntersectionID = 0;  // no spawning on junction roads, so made one after
  Car(onJunction.VehicleID).Speed = 1.0f;
  EXPECT_FALSE(m.RespondToSiren(map().RoadData[junction], 0, 0, dt));
  EXPECT_EQ(Car(onJunction.VehicleID).Speed, 1.0f) << "junction roads ignore the siren";

  // Lane 1 pulls over to lane 0 and slides across from where it was.
  const int id = Spawn(road, 1, 0.5f).VehicleID;
  // True reports that the vehicle was moved to another lane; slowing down or ignoring the siren
  // returns false.
  EXPECT_TRUE(m.RespondToSiren(map().RoadData[road], 1, 0, dt));
  EXPECT_EQ(Lane(road, 1).TotalActiveAIVehicles, 0);
  ASSERT_EQ(Lane(road, 0).TotalActiveAIVehicles, 2);
  EXPECT_EQ(Rec(road, 0, 1).VehicleID, id);
  // A side move keeps the progress, unlike a move over a lane end, which starts the next lane at
  // 0.
  EXPECT_EQ(Rec(road, 0, 1).VehicleProgress, 0.5f);
  EXPECT_TRUE(Car(id).IsChangingLane);
  // The offset points from the new lane position back to the old one: from x = 0 to x = 4. The
  // vehicle therefore does not jump when its record changes lanes.
  EXPECT_NEAR(Car(id).LaneChangePositionOffset.x, 4.0f, 1e-3f);
}

// Roads are stepped in index order and a move takes effect at once. Changing the visiting order,
// or postponing moves to the end of the frame, would change both results below.
TEST_F(Movement, AVehicleMovedOnToARoadVisitedLaterIsSteppedAgainInTheSameFrame) {
  const int early = LongLane();  // road 0, visited before the feeders
  const int feederA = AddRoad();
  AddLane(feederA, {100, 0, -100}, {100, 0, 0});
  const int feederB = AddRoad();
  AddLane(feederB, {0, 0, -100}, {0, 0, 0});
  const int late = AddRoad();  // visited after both feeders
  AddLane(late, {100, 0, 0}, {100, 0, 1000});
  Join(feederA, 0, late, 0);
  Join(feederB, 0, early, 0);
  Spawn(feederA, 0, 1.0f);
  Spawn(feederB, 0, 1.0f);
  AddPlayer({50, 0, 10});

  Step();
  ASSERT_EQ(Lane(late, 0).TotalActiveAIVehicles, 1);
  ASSERT_EQ(Lane(early, 0).TotalActiveAIVehicles, 1);
  // The late road's turn comes after the move, so the vehicle drives a full 0.25 m there in the
  // same frame. The early road has had its turn already, and its newcomer stays at 0.
  EXPECT_NEAR(Rec(late, 0).VehicleProgress, kFrame * 15.0f / 1000.0f, 1e-6f);
  EXPECT_EQ(Rec(early, 0).VehicleProgress, 0.0f);
}

TEST_F(Movement, APlayerHeldQueuePassesPlayerBackAndHonksOnlyInModesZeroAndOne) {
  const int road = LongLane();
  // Heads 20, 70, 120 and 170 m from the player: modes 0, 1, 1 and 2.
  for (const float z : {500.0f, 450.0f, 400.0f, 350.0f}) Spawn(road, 0, z / 1000.0f);
  std::vector<AIVehicleLaneData*> queue;
  for (int i = 0; i < 4; ++i) queue.push_back(&Rec(road, 0, i));
  // The usual 10 m window would not reach the next vehicle. At 60 m the first one also sees the
  // player, 20 m ahead on the centre line, and the others can only learn of the player from the
  // vehicle in front.
  manager().DistanceBetweenVehicles = 60.0f;  // each vehicle sees the one 50 m ahead
  AddPlayer({0, 0, 520});
  // Ten steps give the blockage time to travel down all four vehicles.
  Step(10);
  const std::vector<int> modes{0, 1, 1, 2};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    EXPECT_EQ(queue[i]->CalculationMode, modes[i]) << "vehicle " << i;
    EXPECT_EQ(queue[i]->LastBlockageReason, Block::Player) << "vehicle " << i;
    EXPECT_EQ(queue[i]->VehicleSpeed, 0.0f);
  }

  std::vector<std::vector<float>> honks(queue.size());
  std::vector<float> cooldown(queue.size());
  for (std::size_t i = 0; i < queue.size(); ++i) cooldown[i] = queue[i]->TimeUntilHornCanBeUsedAgain;
  for (int frame = 0; frame < 20 * 60; ++frame) {
    Step();
    for (std::size_t i = 0; i < queue.size(); ++i) {
      const float now = queue[i]->TimeUntilHornCanBeUsedAgain;
      // The cooldown otherwise only runs down, so a rise from one frame to the next marks a honk.
      if (now > cooldown[i]) {
        honks[i].push_back(static_cast<float>(frame) * kFrame);
        // One frame may already have been taken off a freshly drawn cooldown of 1 s, hence the
        // slightly lower bound.
        EXPECT_GE(now, 1.0f - kFrame - 1e-4f);
        EXPECT_LE(now, 5.0f);
        const AudioSource& horn = *Car(queue[i]->VehicleID).HornAudio;
        EXPECT_TRUE(horn.isPlaying());
        EXPECT_GE(horn.pitch, 0.9f);
        EXPECT_LE(horn.pitch, 1.1f);
      }
      cooldown[i] = now;
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "vehicle " << i);
    ASSERT_GE(honks[i].size(), 4U);
    for (std::size_t k = 1; k < honks[i].size(); ++k) {
      const float gap = honks[i][k] - honks[i][k - 1];
      EXPECT_GE(gap, 1.0f - 1e-3f);
      EXPECT_LE(gap, 5.0f + 2 * kFrame);
    }
  }
  // This vehicle is held up by the player just like the others, as checked above, so its silence
  // comes from its mode alone.
  EXPECT_TRUE(honks[3].empty()) << "mode 2 never honks";
}

TEST_F(Movement, AWreckedVehicleIsRepairedOnceFarAwayAndRidesItsLaneAgain) {
  manager().TrafficActionWhenHit = TrafficLaneManager::ActionWhenHit::StopBecomePhysical;
  const int road = LongLane();
  AIVehicleLaneData& rec = Spawn(road, 0, 0.5f);
  Transform& player = AddPlayer({20, 0, 500});
  Step(5);
  ASSERT_EQ(rec.CalculationMode, 0);
  VehicleTrafficData& car = Car(rec.VehicleID);
  AICarHandler& handler = *car.CarHandler;
  Rigidbody& body = *car.VehicleRigidbody;
  // Knocked off its lane, as a hit under this action leaves it.
  car.IsOnRoad = false;
  body.SetIsKinematic(false);
  body.useGravity = true;
  handler.VehicleHealth = 0.5f;

  const float progress = rec.VehicleProgress;
  // Two kilometres away: the repair waits for distance, and the loop allows it up to six seconds.
  player.SetPosition({2000, 0, 500});
  int frames = 0;
  while (!car.IsOnRoad && frames < 6 * 60) {
    Step();
    ++frames;
    if (!car.IsOnRoad) {
      ASSERT_EQ(rec.VehicleProgress, progress) << "an off-road record waits";
    }
  }
  ASSERT_TRUE(car.IsOnRoad);
  EXPECT_EQ(handler.VehicleHealth, 1.0f);
  EXPECT_TRUE(body.isKinematic());
  EXPECT_FALSE(body.useGravity);
  EXPECT_EQ(rec.CalculationMode, 3);
  // The body stays parked at the despawn position while the vehicle is far. Only the lane record
  // travels on, which the last check shows.
  EXPECT_TRUE(ApproxEqual(body.position(), manager().DespawnCarPosition));
  Step(2);
  EXPECT_GT(rec.VehicleProgress, progress);
}

// A far vehicle's step reads a copy of its record's state: knocked off its lane while far, by its
// controller or by code that says so, its lane record must wait like any off-road one.
TEST_F(Movement, AFarVehicleKnockedOffItsLaneWaitsOnItsRecord) {
  manager().TrafficActionWhenHit = TrafficLaneManager::ActionWhenHit::StopBecomePhysical;
  AddPlayer({5000, 0, 5000});
  for (const bool byController : {true, false}) {
    SCOPED_TRACE(byController ? "by its controller" : "by an outside write and a refresh");
    const int road = LongLane();
    AIVehicleLaneData& rec = Spawn(road, 0, 0.2f);
    Step(3);
    ASSERT_EQ(rec.CalculationMode, 3);
    // The vehicle has to be moving beforehand, or standing still afterwards would prove nothing.
    ASSERT_GT(rec.VehicleSpeed, 0.0f);
    VehicleTrafficData& car = Car(rec.VehicleID);
    if (byController) {
      car.CarHandler->DetachVehicleFromRails();
    } else {
      car.IsOnRoad = false;
      // A direct write to IsOnRoad does not reach the copy that the far step reads, so it needs
      // this refresh. The controller's own detach has to work without one.
      manager().RefreshVehicleStepState(rec.VehicleID);
    }
    ASSERT_FALSE(car.IsOnRoad);
    const float progress = rec.VehicleProgress;
    Step(5);
    EXPECT_EQ(rec.VehicleProgress, progress) << "an off-road record waits";
  }
}

TEST_F(Movement, CalculationsInPhysicsStepsAdvanceTheRecordsThereAndFramesOnlyPlace) {
  TrafficLaneManager& m = manager();
  m.UpdateCalculationsOn = TrafficLaneManager::UpdateModes::FixedUpdate;
  const int road = LongLane();
  AIVehicleLaneData& rec = Spawn(road, 0, 0.5f);
  const VehicleTrafficData& car = Car(rec.VehicleID);
  AddPlayer({20, 0, 500});
  Step(3);
  ASSERT_EQ(rec.CalculationMode, 0);
  ASSERT_EQ(rec.VehicleSpeed, 1.0f);

  // With 0.02 s physics steps this is 0.3 m, or 0.0003 of the lane. It assumes full speed, which
  // is why the speed is checked first.
  const float perStep = 1.0f / 1000.0f * world().time.fixedDeltaTime * 15.0f;
  int withoutStep = 0;
  int withStep = 0;
  for (int frame = 0; frame < 60; ++frame) {
    const float before = rec.VehicleProgress;
    const float fixedBefore = world().time.fixedTime;
    Step();
    // Counts the physics steps that ran within this frame. A frame is shorter than a physics step,
    // so roughly one frame in six has none, and the progress must then stand still.
    const int steps = static_cast<int>(std::lround((world().time.fixedTime - fixedBefore) / 0.02f));
    (steps == 0 ? withoutStep : withStep) += 1;
    EXPECT_NEAR(rec.VehicleProgress - before, static_cast<float>(steps) * perStep, 1e-6f);
    EXPECT_EQ(car.VehicleObj->transform().position(), car.LastTargetPosition);
    EXPECT_EQ(m.MaxRaycastsPerFrame, 1);
  }
  // Both kinds of frame have to occur, or the loop would have tested only one half of the rule.
  EXPECT_GT(withoutStep, 0);
  EXPECT_GT(withStep, 0);
}

}  // namespace
}  // namespace fw
