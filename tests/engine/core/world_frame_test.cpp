// The world's frame: hook order, Start, activation, destruction, templates and handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_world.hpp"

namespace fw {
namespace {

// Appends "<object>.<hook>" to a shared journal for every hook it receives.
class Recorder : public Behaviour {
 public:
  explicit Recorder(std::vector<std::string>* journal) : journal_(journal) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override {
    Note("Update");
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  std::function<void(Recorder&)> onUpdate;

 private:
  void Note(const char* hook) { journal_->push_back(gameObject().name + "." + hook); }
  std::vector<std::string>* journal_;
};

class WorldFrame : public ::testing::Test {
 protected:
  // Declared before the world so that teardown hooks still have somewhere to write.
  std::vector<std::string> journal;
  test::TestWorld tw;
  World& world() { return tw.world(); }
  Recorder& Make(const std::string& name, GameObject* parent = nullptr) {
    return world().CreateObject(name, parent).AddComponent<Recorder>(&journal);
  }
};

TEST_F(WorldFrame, HooksRunInFrameOrder) {
  world().time.fixedDeltaTime = 0.01f;
  Make("a");
  journal.clear();
  world().Step(0.02f);  // two fixed steps fit
  const std::vector<std::string> expected = {"a.Start", "a.FixedUpdate", "a.FixedUpdate", "a.Update",
                                             "a.LateUpdate"};
  EXPECT_EQ(journal, expected);
}

TEST_F(WorldFrame, CreationRunsAwakeAndOnEnableAtOnce) {
  Make("a");
  EXPECT_EQ(journal, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
}

TEST_F(WorldFrame, ObjectCreatedDuringUpdateStartsNextFrameBeforeItsFirstUpdate) {
  Recorder& spawner = Make("spawner");
  bool spawned = false;
  spawner.onUpdate = [&](Recorder&) {
    if (spawned) return;
    spawned = true;
    Make("child");
  };
  world().Step(0.016f);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "child.Update"), 0);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "child.Start"), 0);
  journal.clear();
  world().Step(0.016f);
  const auto start = std::find(journal.begin(), journal.end(), "child.Start");
  const auto update = std::find(journal.begin(), journal.end(), "child.Update");
  ASSERT_NE(start, journal.end());
  ASSERT_NE(update, journal.end());
  EXPECT_LT(start, update);
  world().Step(0.016f);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "child.Start"), 1);
}

// Each hook visits only components that have it, enabled on active objects, in creation order:
// re-enabled ones take their old place, and one enabled during the pass is visited by it only when
// it comes later than the one that enabled it.
TEST_F(WorldFrame, HooksKeepCreationOrderAsComponentsComeAndGo) {
  class Silent : public Behaviour {};  // no per-frame hooks at all
  for (int i = 0; i < 50; ++i) world().CreateObject("silent").AddComponent<Silent>();
  Recorder& a = Make("a");
  Recorder& b = Make("b");
  Recorder& c = Make("c");
  Recorder& d = Make("d");
  world().Step(0.016f);
  b.SetEnabled(false);
  d.gameObject().SetActive(false);
  world().Step(0.016f);
  journal.clear();
  // a (earlier) wakes b and d, which come later: both run in this very pass; c puts a to sleep
  // after a has run, and a comes first, so a is not visited again.
  a.onUpdate = [&](Recorder&) {
    b.SetEnabled(true);
    d.gameObject().SetActive(true);
  };
  c.onUpdate = [&](Recorder&) { a.SetEnabled(false); };
  world().Step(0.016f);
  const auto updates = [&] {
    std::vector<std::string> out;
    for (const std::string& e : journal) {
      if (e.ends_with(".Update")) out.push_back(e);
    }
    return out;
  };
  EXPECT_EQ(updates(), (std::vector<std::string>{"a.Update", "b.Update", "c.Update", "d.Update"}));
  journal.clear();
  a.onUpdate = nullptr;
  c.onUpdate = [&](Recorder&) { a.SetEnabled(true); };  // earlier than c: next frame
  world().Step(0.016f);
  EXPECT_EQ(updates(), (std::vector<std::string>{"b.Update", "c.Update", "d.Update"}));
  journal.clear();
  c.onUpdate = nullptr;
  world().Step(0.016f);
  EXPECT_EQ(updates(), (std::vector<std::string>{"a.Update", "b.Update", "c.Update", "d.Update"}));
}

TEST_F(WorldFrame, InactiveObjectsAndDisabledBehavioursGetNoHooks) {
  Recorder& parentRec = Make("parent");
  Recorder& childRec = Make("child", &parentRec.gameObject());
  world().Step(0.02f);
  journal.clear();
  parentRec.gameObject().SetActive(false);
  EXPECT_EQ(journal, (std::vector<std::string>{"parent.OnDisable", "child.OnDisable"}));
  EXPECT_FALSE(childRec.gameObject().activeInHierarchy());
  EXPECT_TRUE(childRec.gameObject().activeSelf());
  journal.clear();
  world().Step(0.02f);
  EXPECT_TRUE(journal.empty());

  parentRec.gameObject().SetActive(true);
  childRec.SetEnabled(false);
  journal.clear();
  world().Step(0.02f);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "child.Update"), 0);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "parent.Update"), 1);
}

TEST_F(WorldFrame, ComponentAddedToInactiveObjectAwakesOnFirstActivation) {
  GameObject& go = world().CreateObject("late");
  go.SetActive(false);
  go.AddComponent<Recorder>(&journal);
  EXPECT_TRUE(journal.empty());
  go.SetActive(true);
  EXPECT_EQ(journal, (std::vector<std::string>{"late.Awake", "late.OnEnable"}));
  go.SetActive(false);
  go.SetActive(true);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "late.Awake"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "late.OnEnable"), 2);
}

TEST_F(WorldFrame, TimeScaleZeroStopsFixedStepsAndScaledTime) {
  Make("a");
  world().Step(0.02f);
  const float before = world().time.time;
  world().time.timeScale = 0.0f;
  journal.clear();
  world().StepFrames(10, 0.02f);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "a.FixedUpdate"), 0);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "a.Update"), 10);
  EXPECT_FLOAT_EQ(world().time.time, before);
  EXPECT_FLOAT_EQ(world().time.deltaTime, 0.0f);
  EXPECT_GT(world().time.unscaledTime, 0.2f);
}

TEST_F(WorldFrame, FixedStepsFollowAccumulatedTimeWithACap) {
  int steps = 0;
  Recorder& r = Make("a");
  (void)r;
  world().Step(0.0f);
  for (const auto& line : journal) steps += line == "a.FixedUpdate";
  EXPECT_EQ(steps, 0);
  journal.clear();
  world().StepFrames(3, 1.0f / 60.0f);  // 0.05 s: two whole 0.02 s steps
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "a.FixedUpdate"), 2);
  journal.clear();
  world().time.maxFixedStepsPerFrame = 3;
  world().Step(0.3f);  // would need 15 steps
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "a.FixedUpdate"), 3);
}

TEST_F(WorldFrame, DestroyWaitsForTheFrameEndAndImmediateDoesNot) {
  Recorder& a = Make("a");
  Recorder& b = Make("b");
  const Ref<GameObject> refA(&a.gameObject());
  const Ref<Recorder> refB(&b);
  a.onUpdate = [&](Recorder& self) {
    self.world().Destroy(self.gameObject());
    EXPECT_TRUE(refA.IsAlive());  // still there until the frame ends
  };
  world().Step(0.016f);
  EXPECT_FALSE(refA.IsAlive());
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "a.LateUpdate"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "a.OnDestroy"), 1);

  world().DestroyImmediate(b.gameObject());
  EXPECT_FALSE(refB.IsAlive());
  EXPECT_EQ(refB.Get(), nullptr);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "b.OnDisable"), 1);
  world().Step(0.016f);  // nothing dangles
}

TEST_F(WorldFrame, DestroyingOthersDuringTheUpdateLoopIsSafe) {
  Recorder& killer = Make("killer");
  std::vector<Ref<GameObject>> victims;
  for (int i = 0; i < 5; ++i) victims.emplace_back(&Make("victim" + std::to_string(i)).gameObject());
  killer.onUpdate = [&](Recorder& self) {
    for (auto& v : victims) {
      if (GameObject* go = v.Get()) self.world().DestroyImmediate(*go);
    }
  };
  world().Step(0.016f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "victim" + std::to_string(i) + ".Update"), 0);
  }
  world().Step(0.016f);
}

TEST_F(WorldFrame, DestroyingAParentTakesItsChildrenAndDelayedDestroyWaitsGameTime) {
  Recorder& p = Make("p");
  Recorder& c = Make("c", &p.gameObject());
  const Ref<Recorder> child(&c);
  world().Destroy(p.gameObject(), 0.5f);
  world().StepFrames(20, 0.02f);  // 0.4 s
  EXPECT_TRUE(child.IsAlive());
  world().StepFrames(6, 0.02f);
  EXPECT_FALSE(child.IsAlive());
}

TEST_F(WorldFrame, ComponentsLeavingFewAtATimeKeepLookupsInCreationOrder) {
  // Frames that destroy a few leave holes in the world's component list; the holes are closed in
  // one go later. Either way, lookups see exactly the live ones, first created first, and
  // components destroyed after a close-up are found at their new places.
  std::vector<Ref<Recorder>> made;
  for (int i = 0; i < 40; ++i) made.emplace_back(&Make("r" + std::to_string(i)));
  const auto names = [&] {
    std::vector<std::string> out;
    for (const Recorder* r : world().FindObjectsOfType<Recorder>()) out.push_back(r->gameObject().name);
    return out;
  };
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) expected.push_back("r" + std::to_string(i));
  const auto destroy = [&](int i) {
    world().Destroy(made[static_cast<std::size_t>(i)]->gameObject());
    std::erase(expected, "r" + std::to_string(i));
  };
  for (int round = 0; round < 4; ++round) {
    // Two a frame, from the front, then from the back of what is left.
    for (int k = 0; k < 2; ++k) destroy(round % 2 == 0 ? round * 2 + k : 39 - round * 2 - k);
    world().Step(0.016f);
    EXPECT_EQ(names(), expected);
  }
  for (int i = 8; i < 30; ++i) destroy(i);  // past half: closed up at this frame's end
  world().Step(0.016f);
  EXPECT_EQ(names(), expected);
  ASSERT_NE(world().FindObjectOfType<Recorder>(), nullptr);
  EXPECT_EQ(world().FindObjectOfType<Recorder>()->gameObject().name, expected.front());
  for (const std::string& name : std::vector<std::string>(expected)) destroy(std::stoi(name.substr(1)));
  world().Step(0.016f);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(world().FindObjectOfType<Recorder>(), nullptr);
  Recorder& late = Make("late");
  world().Step(0.016f);
  EXPECT_EQ(world().FindObjectOfType<Recorder>(), &late);
}

TEST_F(WorldFrame, StaleHandlesStayNullWhenSlotsAreReused) {
  GameObject& first = world().CreateObject("first");
  const Ref<GameObject> stale(&first);
  world().DestroyImmediate(first);
  GameObject& second = world().CreateObject("second");  // reuses the slot
  EXPECT_EQ(stale.Get(), nullptr);
  EXPECT_EQ(Ref<GameObject>(&second)->name, "second");
}

// Checked builds stop where a dead reference is dereferenced, naming its type; others read null.
TEST_F(WorldFrame, DereferencingADeadHandleStopsAtTheDereference) {
#ifndef FERROWYN_CHECKED_REFS
  GTEST_SKIP() << "only debug and sanitizer builds check dereferences";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GameObject& doomed = world().CreateObject("doomed");
  const Ref<GameObject> stale(&doomed);
  world().DestroyImmediate(doomed);
  EXPECT_DEATH((void)stale->name, "GameObject.*dereferenced after its object was destroyed");
  EXPECT_DEATH((void)(*stale).name, "dereferenced after its object was destroyed");
  EXPECT_EQ(stale.Get(), nullptr) << "Get and IsAlive stay the way to ask";
#endif
}

// A car-like template: the wheel reference must point at the copy's own wheel.
class Wheeled : public Component {
 public:
  Ref<Transform> wheel;
  int counter = 0;
};

// Hooks declared in the ways that hide them from a look at the type: each must still run.
class PrivateUpdate : public Component {
 public:
  int updates = 0;

 private:
  void Update() override { ++updates; }
};
class CountsLate : public Behaviour {
 public:
  int lates = 0;
  void LateUpdate() override { ++lates; }
};
class InheritsLate : public CountsLate {};
class OnlyStarts : public Component {
 public:
  int starts = 0;
  void Start() override { ++starts; }
};
class ProtectedFixed : public Component {
 public:
  int fixes = 0;

 protected:
  void FixedUpdate() override { ++fixes; }
};

TEST_F(WorldFrame, HooksRunHoweverTheTypeDeclaresThem) {
  world().time.fixedDeltaTime = 0.01f;
  GameObject& go = world().CreateObject("x");
  auto& privateUpdate = go.AddComponent<PrivateUpdate>();
  auto& inheritsLate = go.AddComponent<InheritsLate>();
  auto& onlyStarts = go.AddComponent<OnlyStarts>();
  auto& protectedFixed = go.AddComponent<ProtectedFixed>();
  go.AddComponent<Wheeled>();  // no hooks at all: takes no part, and disturbs nothing
  world().StepFrames(3, 0.01f);
  EXPECT_EQ(privateUpdate.updates, 3);
  EXPECT_EQ(inheritsLate.lates, 3);
  EXPECT_EQ(onlyStarts.starts, 1);
  EXPECT_EQ(protectedFixed.fixes, 3);
  // A hookless component on a reactivated object, and hooks after re-enabling, still follow.
  go.SetActive(false);
  world().Step(0.01f);
  go.SetActive(true);
  inheritsLate.SetEnabled(false);
  inheritsLate.SetEnabled(true);
  world().Step(0.01f);
  EXPECT_EQ(privateUpdate.updates, 4);
  EXPECT_EQ(inheritsLate.lates, 4);
  EXPECT_EQ(onlyStarts.starts, 1);
}

TEST_F(WorldFrame, InstantiateMakesIndependentCopiesOfATemplate) {
  GameObject& tmpl = world().CreateTemplate("car", [](GameObject& root) {
    GameObject& w = root.world().CreateObject("wheel", &root);
    w.transform().SetLocalPosition({1, 0, 2});
    auto& comp = root.AddComponent<Wheeled>();
    comp.wheel = &w.transform();
  });
  EXPECT_FALSE(tmpl.activeInHierarchy());
  EXPECT_TRUE(tmpl.isTemplate());

  GameObject* a = world().Instantiate(tmpl, {10, 0, 0}, Euler(0, 90, 0));
  GameObject* b = world().Instantiate(tmpl, {-10, 0, 0}, kIdentity);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto* wa = a->GetComponent<Wheeled>();
  auto* wb = b->GetComponent<Wheeled>();
  EXPECT_TRUE(a->activeInHierarchy());
  EXPECT_EQ(wa->wheel->gameObject().transform().parent(), &a->transform());
  EXPECT_NE(wa->wheel.Get(), wb->wheel.Get());
  EXPECT_NE(wa->wheel.Get(), tmpl.GetComponent<Wheeled>()->wheel.Get());
  // Pose of the copy's part follows the copy.
  const Vector3 wheelPos = wa->wheel->position();
  EXPECT_NEAR(wheelPos.x, 12.0f, 1e-4f);
  EXPECT_NEAR(wheelPos.z, -1.0f, 1e-4f);
  wa->counter = 5;
  EXPECT_EQ(wb->counter, 0);
  EXPECT_EQ(tmpl.GetComponent<Wheeled>()->counter, 0);
  world().DestroyImmediate(*a);
  EXPECT_TRUE(wb->wheel.IsAlive());
}

TEST_F(WorldFrame, TemplatesNeverReceiveHooks) {
  GameObject& tmpl =
      world().CreateTemplate("t", [this](GameObject& root) { root.AddComponent<Recorder>(&journal); });
  world().StepFrames(3, 0.02f);
  EXPECT_TRUE(journal.empty());
  world().Instantiate(tmpl, kZero, kIdentity);
  EXPECT_EQ(journal, (std::vector<std::string>{"t.Awake", "t.OnEnable"}));
}

TEST_F(WorldFrame, LoadSceneKeepsOnlyObjectsMarkedToSurvive) {
  tw.ExpectError("is not registered");
  Recorder& keep = Make("keep");
  Recorder& drop = Make("drop");
  world().DontDestroyOnLoad(keep.gameObject());
  const Ref<Recorder> keepRef(&keep);
  const Ref<Recorder> dropRef(&drop);
  int built = 0;
  world().RegisterScene("game", [&](World& w) {
    ++built;
    w.CreateObject("fresh");
  });
  EXPECT_TRUE(world().LoadScene("game"));
  EXPECT_TRUE(keepRef.IsAlive());
  EXPECT_FALSE(dropRef.IsAlive());
  EXPECT_EQ(built, 1);
  EXPECT_NE(world().Find("fresh"), nullptr);
  EXPECT_FALSE(world().LoadScene("nowhere"));
  EXPECT_TRUE(tw.log.Contains("Scene 'nowhere' is not registered"));
}

TEST_F(WorldFrame, SeededRandomRepeatsAndRangesHoldTheirBounds) {
  RandomSource a(42);
  RandomSource b(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Range(0, 1000), b.Range(0, 1000));
  for (int i = 0; i < 2000; ++i) {
    const int v = a.Range(3, 7);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 7);
    const float f = a.Range(-1.0f, 1.0f);
    EXPECT_GE(f, -1.0f);
    EXPECT_LE(f, 1.0f);
  }
  EXPECT_EQ(a.Range(5, 5), 5);
}

}  // namespace
}  // namespace fw
