// The garage through the real scene: statistics, the lock and its texts from the two stored totals,
// a locked car that cannot be selected, a video reward that unlocks, and the cars' pictures.
#include <gtest/gtest.h>

#include <set>

#include "game/persisted_keys.hpp"
#include "game_fixture.hpp"
#include "platform/game_object.hpp"
#include "platform/image.hpp"
#include "platform/store.hpp"
#include "platform/text.hpp"

namespace fw {
namespace {

// Drives the garage screen through a built scene and checks what it shows and stores. The tests
// write the two totals into the store first and then open the garage, by tapping or through
// OpenGarage, and the lock and texts are read from the scene's objects afterwards. Either total
// can unlock car 3: thirty kilometres with no videos, or thirty videos with almost no distance.
// Selecting a car then writes PlayerNo and returns to play.
class Garage : public test::GameTest {
 protected:
  void SetUp() override {
    ProvideAds();
    BuildScene();
  }
  void Totals(float distance, int videos) {
    keys::Write(store(), keys::DriftCount, distance);
    keys::Write(store(), keys::TotalWatchedVideos, videos);
  }
  bool Locked() { return handler().LockObj->activeSelf(); }
};

TEST_F(Garage, CarZeroIsNeverLockedWhateverTheTotalsSay) {
  // NaN compares false with every number, so a plain threshold test would lock the car; car 0 must
  // stay open for it, for a negative distance and for -1 videos.
  for (const float distance : {0.1f, -50.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Totals(distance, -1);
    handler().OpenGarage(0);
    EXPECT_FALSE(Locked()) << distance;
    EXPECT_EQ(handler().CarNoText->text, "1");
    EXPECT_EQ(handler().SpeedStat->text, "60");
    EXPECT_EQ(handler().EngineStat->text, "35");
    EXPECT_EQ(handler().SteerStat->text, "10");
  }
}

TEST_F(Garage, CarThreeShowsItsStatisticsAndIsLockedShortOfThirtyKilometresAndVideos) {
  StartPlaying();
  // Both totals must fall short, since one alone unlocks the car: 29.99 is just under 30 km and 12
  // is under 30 videos.
  Totals(29.99f, 12);
  ASSERT_TRUE(Tap("Garage"));
  ASSERT_TRUE(Tap("Next"));
  ASSERT_TRUE(Tap("Next"));
  ASSERT_TRUE(Tap("Next"));
  const canvas_handler& h = handler();
  EXPECT_EQ(h.PlayerToSelect, 3);
  // The index counts from zero and the shown number from one, so index 3 reads "4".
  EXPECT_EQ(h.CarNoText->text, "4");
  EXPECT_EQ(h.SpeedStat->text, "105");
  EXPECT_EQ(h.EngineStat->text, "56");
  EXPECT_EQ(h.SteerStat->text, "28");
  // Each bar has its own full scale: 105 of 200 fills 0.525, 56 of 100 fills 0.56 and 28 of 68
  // about 0.41.
  EXPECT_NEAR(h.SpeedStatImg->fillAmount(), 105.0f / 200.0f, 1e-6f);
  EXPECT_NEAR(h.EngineStatImg->fillAmount(), 0.56f, 1e-6f);
  EXPECT_NEAR(h.SteerStatImg->fillAmount(), 28.0f / 68.0f, 1e-6f);
  EXPECT_EQ(h.CarImg->sprite, h.CarPngs[3]);
  EXPECT_TRUE(Locked());
  EXPECT_EQ(h.PriceTxt->text, "Drive 30 km to unlock");
  EXPECT_EQ(h.PriceVideosText->text, "30");
  EXPECT_EQ(h.TotalVodesWatched->text, "12/30");
  EXPECT_NEAR(h.VideosFillImg->fillAmount(), 0.4f, 1e-6f);
  EXPECT_FLOAT_EQ(h.ValueForVideoFillBar, 1.0f / 3.0f);

  // The lock takes the tap meant for Select.
  EXPECT_FALSE(Tap("Select"));
  EXPECT_EQ(handler().ShownScreen(), "garage");
  EXPECT_EQ(keys::Read(store(), keys::PlayerNo), 0);

  // The tap marks the video as meant for a car, not for fuel. The fake ad only counts the show, so
  // no reward arrives to change the flags before they are read.
  ASSERT_TRUE(Tap("CarVideo"));
  EXPECT_EQ(keys::Read(store(), keys::AdForCar), 1);
  EXPECT_EQ(keys::Read(store(), keys::AdForFuel), 0);
  EXPECT_EQ(ads->rewarded.shows, 1);
}

TEST_F(Garage, ThirtyKilometresUnlockCarThreeAndSelectingItDrivesIt) {
  StartPlaying();
  // Exactly 30 km with no videos pins the limit as inclusive and shows that distance alone is
  // enough.
  Totals(30.0f, 0);
  handler().OpenGarage(3);
  EXPECT_FALSE(Locked());
  ASSERT_TRUE(Tap("Select"));
  EXPECT_EQ(keys::Read(store(), keys::PlayerNo), 3);
  EXPECT_EQ(handler().PlayerNo, 3);
  EXPECT_EQ(handler().ShownScreen(), "playing");
  EXPECT_EQ(world().time.timeScale, 1.0f);
  // The cars are counted after one step of the scene; exactly one may be there, so the previous
  // car must not remain beside the new one.
  tw.Step();
  EXPECT_EQ(PlayerCarCount(), 1);
  EXPECT_EQ(handler().Player->name, handler().Player_to_creat[3]->name);
}

TEST_F(Garage, AVideoRewardAtTwentyNineRedrawsTheCarUnlocked) {
  // One video short: 29 plus the reward makes 30, while 0.1 km rules out an unlock by distance.
  Totals(0.1f, 29);
  handler().OpenGarage(3);
  ASSERT_TRUE(Locked());
  EXPECT_EQ(handler().TotalVodesWatched->text, "29/30");
  handler().RewardForCar();  // as the ad manager pays out
  EXPECT_EQ(keys::Read(store(), keys::TotalWatchedVideos), 30);
  EXPECT_EQ(handler().PlayerToSelect, 3);
  // The garage is not opened again after the reward, so the reward itself has to refresh the lock.
  EXPECT_FALSE(Locked());
  EXPECT_EQ(handler().ShownScreen(), "garage");
}

TEST_F(Garage, TheArrowsWrapRoundAndEveryCarHasAPictureOfItsOwn) {
  const int cars = static_cast<int>(handler().Player_to_creat.size());
  // Pictures and cars share an index, so the two lists must have equal length.
  ASSERT_EQ(handler().CarPngs.size(), handler().Player_to_creat.size());
  handler().OpenGarage(0);
  ASSERT_TRUE(Tap("Previous"));
  EXPECT_EQ(handler().PlayerToSelect, cars - 1);
  ASSERT_TRUE(Tap("Next"));
  EXPECT_EQ(handler().PlayerToSelect, 0);

  std::set<std::uint64_t> distinct;  // pictures by a hash of their pixels
  for (const SpritePtr& picture : handler().CarPngs) {
    ASSERT_TRUE(picture && picture->texture && picture->texture->valid());
    const Texture& t = *picture->texture;
    int drawn = 0;
    // Starting at 3 and stepping by 4 reads the last byte of each four-byte pixel; a value above
    // zero counts as drawn.
    for (std::size_t i = 3; i < t.pixels.size(); i += 4) drawn += t.pixels[i] > 0 ? 1 : 0;
    // More than a fifth must be drawn: a 100 by 50 picture needs over 1000 such pixels.
    EXPECT_GT(drawn, t.width * t.height / 5) << t.name;  // a car, not an empty frame
    std::uint64_t hash = 1469598103934665603ULL;
    for (const std::uint8_t byte : t.pixels) hash = (hash ^ byte) * 1099511628211ULL;
    distinct.insert(hash);
  }
  // Equal hashes collapse into one set entry, so two cars with the same pixels would make the set
  // smaller than the list.
  EXPECT_EQ(distinct.size(), handler().CarPngs.size());
}

TEST_F(Garage, AStoredCarOutsideTheGarageOpensCarZero) {
  tw.ExpectError("The garage has no car 42");
  // An index with no car falls back to 0 and the garage still opens.
  handler().OpenGarage(42);
  EXPECT_EQ(handler().PlayerToSelect, 0);
  EXPECT_EQ(handler().ShownScreen(), "garage");
}

}  // namespace
}  // namespace fw
