// The update gate with the tests' updater plug-in, loaded from the path the
// user defaults name, on hand-driven main-thread timers: when a relaunch may
// happen, and that an earlier wait never relaunches a second time.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Updates/PluginUpdater.h"
#include "VelmoriaPlatform/Updates/tests/fake/FakeUpdaterPluginFile.h"
#include "VelmoriaRemote/ApplicationRelaunch.h"
#include "VelmoriaRemote/Models/DirectUpdates.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

// Lets the tests play both sides of the update gate. SetUp builds a DirectUpdates over a fake
// plug-in file, and a test steers the gate by changing hostConnections_ or viewerRoute_, which the
// gate's callbacks read afresh at the moment they are asked. updateFound() makes the plug-in put
// its question; the answer shows up in relaunches_ and in the plug-in's own counters. Time moves
// just when a test advances timers_, and posted work runs when main_ is pumped, so the state
// between two looks can be checked exactly.
class DirectUpdatesTest : public ::testing::Test {
 protected:
  // The plug-in's path goes into the defaults before DirectUpdates is created, so it is there
  // whenever the updater is made. The callbacks capture this, so they must not be called once the
  // fixture's members are gone.
  void SetUp() override {
    defaults_ = std::make_shared<platform::Defaults>(plugin_.folder() / "defaults.json");
    defaults_->set(DirectUpdates::pluginKey, plugin_.path().string());
    updates_ = DirectUpdates::create(
        canQuitForUpdate([this] { return hostConnections_ > 0; }, [this] { return viewerRoute_; }),
        {timers_, main_, counted(DirectUpdates::pluginFromDefaults(defaults_)), [this] { ++relaunches_; }});
  }

  // Wraps the real maker and counts its calls; the delegate is passed on unchanged, so the updater
  // under test behaves as it would without the counter.
  DirectUpdates::MakeUpdater counted(DirectUpdates::MakeUpdater make) {
    return [this, make = std::move(make)](platform::UpdaterDelegate delegate) {
      ++updatersMade_;
      return make(std::move(delegate));
    };
  }

  // The plug-in finds an update and asks whether it may relaunch.
  void updateFound() { updates_->checkForUpdates(); }

  // Declared first and so destroyed last: the defaults file lies in its folder, and the updater
  // comes from its path.
  platform::testing::FakeUpdaterPluginFile plugin_;
  std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<platform::ManualMainTimers> timers_ = std::make_shared<platform::ManualMainTimers>();
  std::shared_ptr<platform::TestMainLoop> main_ = std::make_shared<platform::TestMainLoop>();
  int hostConnections_ = 0;
  bool viewerRoute_ = false;
  int relaunches_ = 0;
  int updatersMade_ = 0;
  // Declared last, so this reference is released first, while the counters, timers and plug-in
  // that its callbacks use still exist.
  std::shared_ptr<DirectUpdates> updates_;
};

// Creating DirectUpdates makes no updater. The first controller() call makes it, the second
// returns the same object, and making it does not start it: that takes an explicit startUpdater().
TEST_F(DirectUpdatesTest, TheUpdaterIsMadeOnFirstUseOnlyAndStartedByTheApplication) {
  EXPECT_EQ(updatersMade_, 0);
  EXPECT_EQ(plugin_.alive(), 0);
  platform::Updater& updater = updates_->controller();
  EXPECT_NE(dynamic_cast<platform::PluginUpdater*>(&updater), nullptr);
  EXPECT_EQ(&updates_->controller(), &updater);
  EXPECT_TRUE(updates_->hasUpdater());
  EXPECT_EQ(updatersMade_, 1);
  EXPECT_EQ(plugin_.starts(), 0);
  updater.startUpdater();
  EXPECT_EQ(plugin_.starts(), 1);
  // Work posted to the main loop waits until the loop is pumped, so this must come before
  // postedRuns() is read.
  main_->runUntilIdle();
  EXPECT_EQ(plugin_.postedRuns(), 1);
}

// The relaunch happens inside the check itself: no time is advanced, nothing is postponed and no
// timer is left behind.
TEST_F(DirectUpdatesTest, WithNothingConnectedTheRelaunchGoesAheadAtOnce) {
  updateFound();
  EXPECT_EQ(plugin_.postponed(), 0);
  EXPECT_EQ(relaunches_, 1);
  EXPECT_FALSE(updates_->isWaiting());
  EXPECT_EQ(timers_->pendingCount(), 0u);
}

// Looks come every 2 s, counted from the question: at 2 s still connected, disconnected at 3 s,
// nothing at 3.999 s, relaunch at 4 s. A disconnect does not trigger the relaunch by itself.
TEST_F(DirectUpdatesTest, ARelaunchAskedWhileConnectedHappensAtTheFirstLookAfterTheDisconnect) {
  hostConnections_ = 1;
  updateFound();
  EXPECT_EQ(plugin_.postponed(), 1);
  EXPECT_TRUE(updates_->isWaiting());

  timers_->advance(2s);  // first look: still connected
  EXPECT_EQ(relaunches_, 0);
  timers_->advance(1s);
  hostConnections_ = 0;
  timers_->advance(999ms);
  EXPECT_EQ(relaunches_, 0) << "nothing between the looks";
  timers_->advance(1ms);  // 2 s after the previous look
  EXPECT_EQ(relaunches_, 1);
  EXPECT_EQ(plugin_.resumedQuestion(), 1);
  EXPECT_FALSE(updates_->isWaiting());
  timers_->advance(10s);
  EXPECT_EQ(relaunches_, 1);
}

TEST_F(DirectUpdatesTest, AViewerWindowWithARouteHoldsTheRelaunchBackToo) {
  viewerRoute_ = true;
  updateFound();
  timers_->advance(2s);
  EXPECT_EQ(relaunches_, 0);
  viewerRoute_ = false;
  timers_->advance(2s);
  EXPECT_EQ(relaunches_, 1);
}

// The first question at 0 s would be looked at again at 2 s, the second, asked at 1 s, at 3 s.
// Nothing is connected any more at 2 s, so a relaunch then would show that the first wait had
// survived.
TEST_F(DirectUpdatesTest, ANewerQuestionReplacesTheEarlierWait) {
  hostConnections_ = 1;
  updateFound();
  timers_->advance(1s);
  updateFound();
  EXPECT_EQ(plugin_.postponed(), 2);
  hostConnections_ = 0;
  timers_->advance(1s);  // where the first wait would have looked
  EXPECT_EQ(relaunches_, 0);
  timers_->advance(1s);  // 2 s after the second question
  EXPECT_EQ(relaunches_, 1);
  // The resume belongs to the second question, and the first one is never resumed.
  EXPECT_EQ(plugin_.resumedQuestion(), 2);
  EXPECT_EQ(plugin_.resumes(), 1);
  timers_->advance(10s);
  EXPECT_EQ(plugin_.resumes(), 1);
}

// A question let through at once while an earlier one still waits: the
// earlier wait must not relaunch a second time afterwards.
TEST_F(DirectUpdatesTest, AQuestionLetThroughAtOnceEndsAnEarlierWait) {
  hostConnections_ = 1;
  updateFound();
  timers_->advance(1s);
  hostConnections_ = 0;
  updateFound();
  EXPECT_EQ(relaunches_, 1);
  EXPECT_FALSE(updates_->isWaiting());
  timers_->advance(10s);
  EXPECT_EQ(relaunches_, 1);
  // Permission given at once does not pass through the postponed question's resume, so a count
  // above zero here could come just from the earlier wait.
  EXPECT_EQ(plugin_.resumes(), 0);
}

TEST_F(DirectUpdatesTest, SomethingThatStaysConnectedPostponesTheRelaunchIndefinitely) {
  hostConnections_ = 2;
  updateFound();
  for (int minute = 0; minute < 10; ++minute) timers_->advance(60s);
  EXPECT_EQ(relaunches_, 0);
  EXPECT_TRUE(updates_->isWaiting());
  // Ten minutes of looking leave one timer pending: waiting must not pile timers up.
  EXPECT_EQ(timers_->pendingCount(), 1u);
}

TEST_F(DirectUpdatesTest, TheManualCheckWorksWhetherOrNotARelaunchWaits) {
  hostConnections_ = 1;
  updates_->checkForUpdates();
  ASSERT_TRUE(updates_->isWaiting());
  updates_->checkForUpdates();
  EXPECT_EQ(plugin_.checks(), 2);
  EXPECT_TRUE(updates_->isWaiting());
}

// Releasing the object destroys the plug-in's updater at once. The 10 s afterwards would reach any
// look left on the timers, with nothing connected to hold it back.
TEST_F(DirectUpdatesTest, GoingAwayEndsTheWaitAndTheUpdater) {
  hostConnections_ = 1;
  updateFound();
  updates_.reset();
  EXPECT_EQ(plugin_.alive(), 0);
  hostConnections_ = 0;
  timers_->advance(10s);
  EXPECT_EQ(relaunches_, 0);
}

// The gate here always allows quitting, so the zero relaunches come from the NullUpdater and not
// from a refusal. controller() still returns a usable object, while hasUpdater() tells that no
// real one stands behind it.
TEST(DirectUpdatesWithoutPluginTest, NoPluginNamedMeansAnUpdaterThatNeverAsksToRelaunch) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/velmoria-defaults-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  auto defaults = std::make_shared<platform::Defaults>(folder / "defaults.json");
  int relaunches = 0;
  auto updates = DirectUpdates::create([] { return true; },
                                       {std::make_shared<platform::ManualMainTimers>(), nullptr,
                                        DirectUpdates::pluginFromDefaults(defaults), [&] { ++relaunches; }});
  EXPECT_NE(dynamic_cast<platform::NullUpdater*>(&updates->controller()), nullptr);
  EXPECT_FALSE(updates->hasUpdater());
  updates->controller().startUpdater();
  updates->checkForUpdates();
  EXPECT_EQ(relaunches, 0);
  std::filesystem::remove_all(folder);
}

// canQuitForUpdate returns a callable, which is called right away here; either condition alone is
// enough to refuse.
TEST(CanQuitForUpdateTest, OnlyWithNoViewerHereAndNoRouteFromTheViewerWindow) {
  struct Case {
    bool connected, route, canQuit;
  };
  const Case cases[] = {
      {false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(canQuitForUpdate([c] { return c.connected; }, [c] { return c.route; })(), c.canQuit)
        << c.connected << c.route;
  }
}

TEST(RelaunchApplicationTest, StartsThisExecutableAfterTheProcessEndsThenQuits) {
  std::vector<std::vector<std::string>> launched;
  int quits = 0;
  relaunchApplication([&] { ++quits; },
                      [&](const std::vector<std::string>& argv) { launched.push_back(argv); });
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].size(), 1u) << "no arguments: the application takes none";
  // Compares the files themselves, not the path text, since /proc/self/exe is a link to the
  // running executable.
  EXPECT_TRUE(std::filesystem::equivalent(launched[0][0], "/proc/self/exe"));
  EXPECT_EQ(quits, 1);

  // The launch error must be caught inside relaunchApplication. The count stays at 1 from the
  // first call, so quitting depends on a launch that succeeded.
  relaunchApplication(
      [&] { ++quits; },
      [](const std::vector<std::string>&) { throw platform::LaunchError("cannot start", ENOENT); });
  EXPECT_EQ(quits, 1) << "no relaunch, no quit: the application goes on";
}

}  // namespace
}  // namespace velmoria
