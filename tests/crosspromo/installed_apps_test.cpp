// The installed-app filter and the Android bridge: answer parsing, the log switch, duplicates and
// the unreachable desktop plug-in.
#include <gtest/gtest.h>

#include "crosspromo/ias_manager.hpp"
#include "crosspromo/jar_loader.hpp"
#include "crosspromo/promo_fixture.hpp"
#include "platform/game_object.hpp"

namespace fw {
namespace {

// Checks how a package-list answer becomes a list of ids and how the bridge that fetches it
// behaves. The first test feeds strings straight to AppendInstalledPackages. The others go through
// JarLoader::GetPackageList, which asks the fixture's fake plug-in for the answer stored under a
// search prefix, or through a manager that makes both calls itself. JarLoader keeps its state in
// statics, so the fixture resets it around each test.
TEST(InstalledApps, AnswersAreTrimmedSplitAndCleaned) {
  struct Case {
    const char* answer;
    std::vector<std::string> ids;
    // Tells an answer of separators only from a blank one: "," and "   " both give no ids, but
    // just the first logs the empty-list line.
    bool emptyListLine;
  };
  const Case cases[] = {
      {" com.wrenfold.a, com.wrenfold.b,", {"com.wrenfold.a", "com.wrenfold.b"}, false},
      {"com.wrenfold.a", {"com.wrenfold.a"}, false},  // no trailing separator: the last id is kept
      {",", {}, true},
      {" , , ,", {}, true},
      {"a,,b,", {"a", "b"}, false},
      {"a, ,b,", {"a", "b"}, false},  // a blank id would hide every game
      {"   ", {}, false},
  };
  for (const Case& c : cases) {
    // A fresh capture per case, so a line logged by an earlier answer can't satisfy a later one.
    LogCapture log;
    std::vector<std::string> ids;
    AppendInstalledPackages(c.answer, ids);
    EXPECT_EQ(ids, c.ids) << '"' << c.answer << '"';
    EXPECT_EQ(log.Contains("Installed package array length was 0"), c.emptyListLine)
        << '"' << c.answer << '"';
  }
}

class JarLoaderTest : public test::PromoTest {};

TEST_F(JarLoaderTest, TheManagerListsWrenfoldBeforeOrvane) {
  // The address set below names no file, so the failed load has to be declared as expected before
  // the step.
  tw.ExpectError("Couldn't open file");
  // The answers sit in a sorted map with orvane first, so the expected wrenfold-first result can
  // only come from the order of the manager's queries.
  bridge->answers["com.orvane."] = "com.orvane.z,";
  bridge->answers["com.wrenfold."] = " com.wrenfold.a , com.wrenfold.b,";
  auto& m = world().CreateObject("m").AddComponent<IAS_Manager>();
  m.IAS_AdURL = m.IAS_AdURL_Backscreen = "file:///nonexistent/ad/1.json";
  tw.Step();
  EXPECT_EQ(m.InstalledApps(),
            (std::vector<std::string>{"com.wrenfold.a", "com.wrenfold.b", "com.orvane.z"}));
  // One query per prefix, although the manager has two sets to fill.
  EXPECT_EQ(bridge->packageCalls, 2);
}

TEST_F(JarLoaderTest, TheLogSwitchSilencesTheBridgeButNotTheEmptyListLine) {
  bridge->answers["com.wrenfold."] = ",";
  std::vector<std::string> ids;
  AppendInstalledPackages(JarLoader::GetPackageList(world(), "com.wrenfold."), ids);
  // Exactly one line: the bridge stayed silent and AppendInstalledPackages wrote the rest of the
  // story.
  EXPECT_EQ(tw.log.Lines().size(), 1U);
  EXPECT_TRUE(tw.log.Contains("Installed package array length was 0"));

  tw.log.Clear();
  JarLoader::LoggingEnabled = true;
  // The loader hands back the raw answer; splitting and cleaning are left to
  // AppendInstalledPackages.
  EXPECT_EQ(JarLoader::GetPackageList(world(), "com.wrenfold."), ",");
  EXPECT_TRUE(tw.log.Contains("About to get package list, here we go!"));
  EXPECT_TRUE(tw.log.Contains("Output: ,"));
  EXPECT_EQ(JarLoader::GetDensity(world()), 320);
}

TEST_F(JarLoaderTest, OneBridgeObjectPerProcessAndDuplicatesRemoveThemselves) {
  JarLoader::LoggingEnabled = true;
  (void)JarLoader::GetPackageList(world(), "com.wrenfold.");
  EXPECT_TRUE(tw.log.Contains("JarLoader was created"));
  EXPECT_NE(world().Find("JarLoaderObj"), nullptr);
  // A second loader placed by hand stands in for one authored in a scene; it is gone after one
  // step.
  world().CreateObject("placed").AddComponent<JarLoader>();
  tw.Step();
  EXPECT_EQ(world().Find("placed"), nullptr);
  EXPECT_TRUE(tw.log.Contains("Destroyed duplicate JarLoader!"));

  // A later scene keeps the process's state and makes no new object.
  tw.Restart();
  (void)JarLoader::GetPackageList(world(), "com.wrenfold.");
  EXPECT_EQ(world().Find("JarLoaderObj"), nullptr);
}

TEST_F(JarLoaderTest, AnUnreachablePluginLetsEveryGameThrough) {
  // This also drops the fake plug-in that the fixture's constructor installed.
  JarLoader::ResetForTests();  // the platform's own bridge: none on the desktop
  JarLoader::LoggingEnabled = true;
  // Failure comes back as an empty string, the same as the fake gives for an unknown prefix, so
  // callers need no separate error path.
  EXPECT_EQ(JarLoader::GetPackageList(world(), "com.wrenfold."), "");
  EXPECT_TRUE(tw.log.Contains("Failed to attach current thread to Java (Dalvik) VM"));
  EXPECT_TRUE(tw.log.Contains("Output was null or empty!"));
  // The fallback density, as opposed to the 320 the fake plug-in reports.
  EXPECT_EQ(JarLoader::GetDensity(world()), 96);
  JarLoader::DisplayToastMessage(world(), "hi");
  EXPECT_TRUE(tw.log.Contains("The Java class wasn't ready when displaying a toast!"));
  // The handles stay unset, so every call tries to attach again.
  tw.log.Clear();
  (void)JarLoader::GetPackageList(world(), "com.orvane.");
  EXPECT_TRUE(tw.log.Contains("Failed to attach"));
  EXPECT_FALSE(JarLoader::ActivityContext);
}

}  // namespace
}  // namespace fw
