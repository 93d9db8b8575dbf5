// Loading the updater plug-in: what is refused, and the calls between the
// application and a plug-in built for the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Updates/PluginUpdater.h"
#include "VelmoriaPlatform/Updates/UpdaterPluginError.h"
#include "VelmoriaPlatform/Updates/tests/fake/FakeUpdaterPluginFile.h"

namespace velmoria::platform {
namespace {

using testing::FakeUpdaterPluginFile;
namespace fs = std::filesystem;

// Plays the application: it keeps the resume callback of each question, counts relaunches, and
// holds posted work in main_ until a test runs the loop.
class PluginUpdaterTest : public ::testing::Test {
 protected:
  UpdaterDelegate delegate() {
    // The lambda reads postpone_ when the question comes, so a test can change the answer after
    // the updater has been opened.
    return UpdaterDelegate{[this](std::function<void()> resume) {
                             resumes_.push_back(std::move(resume));
                             return postpone_;
                           },
                           [this] { ++relaunches_; }, main_};
  }

  std::shared_ptr<TestMainLoop> main_ = std::make_shared<TestMainLoop>();
  FakeUpdaterPluginFile plugin_;
  bool postpone_ = false;
  std::vector<std::function<void()>> resumes_;
  int relaunches_ = 0;
};

TEST_F(PluginUpdaterTest, DrivesThePluginAndAnswersItsQuestions) {
  auto updater = PluginUpdater::open(plugin_.path(), delegate());
  EXPECT_EQ(plugin_.alive(), 1);
  EXPECT_EQ(plugin_.starts(), 0) << "made, not started";

  updater->startUpdater();
  EXPECT_EQ(plugin_.starts(), 1);
  // The fake joins its thread before start returns, so the work has already been posted here; 0
  // shows that it is queued, not merely late.
  EXPECT_EQ(plugin_.postedRuns(), 0) << "work from the plug-in's thread waits for the main thread";
  main_->runUntilIdle();
  EXPECT_EQ(plugin_.postedRuns(), 1);

  // Answered "go ahead": the plug-in relaunches at once.
  updater->checkForUpdates();
  // The callback is recorded even when the answer is "go ahead", so the next question becomes the
  // second entry.
  EXPECT_EQ(resumes_.size(), 1u);
  EXPECT_EQ(relaunches_, 1);

  // Answered "wait": nothing until the application resumes that question.
  postpone_ = true;
  updater->checkForUpdates();
  EXPECT_EQ(plugin_.postponed(), 1);
  EXPECT_EQ(relaunches_, 1);
  // The last callback belongs to question 2. Seeing that number come back shows that resumeContext
  // survived the round trip, and the relaunch it causes takes the count from 1 to 2.
  resumes_.back()();
  EXPECT_EQ(plugin_.resumedQuestion(), 2);
  EXPECT_EQ(relaunches_, 2);

  updater.reset();
  EXPECT_EQ(plugin_.alive(), 0);
}

// Leaves two things pending when the updater goes, a posted piece of work and an unanswered
// question, so that both weakly held paths are tried.
TEST_F(PluginUpdaterTest, NothingReachesAPluginThatHasBeenDestroyed) {
  auto updater = PluginUpdater::open(plugin_.path(), delegate());
  updater->startUpdater();  // posts one piece of work
  postpone_ = true;
  updater->checkForUpdates();
  // An assertion rather than an expectation, because front() on an empty vector below would be
  // undefined.
  ASSERT_EQ(resumes_.size(), 1u);
  updater.reset();

  main_->runUntilIdle();
  // The callback outlives the updater in resumes_, and calling it must do nothing: the fake would
  // otherwise count a resume and ask for a relaunch.
  resumes_.front()();
  EXPECT_EQ(plugin_.postedRuns(), 0);
  EXPECT_EQ(plugin_.resumes(), 0);
  EXPECT_EQ(relaunches_, 0);
}

// Each permission change is undone before the next case, so that one refusal cannot hide behind
// the cause of an earlier one.
TEST_F(PluginUpdaterTest, RefusesPluginsOthersCouldHaveChangedOrThatAreNotPlugins) {
  EXPECT_THROW(PluginUpdater::open("fake-updater.so", delegate()), UpdaterPluginError) << "relative path";
  EXPECT_THROW(PluginUpdater::open(plugin_.folder() / "missing.so", delegate()), UpdaterPluginError);
  EXPECT_THROW(PluginUpdater::open(plugin_.folder(), delegate()), UpdaterPluginError) << "a folder";

  fs::permissions(plugin_.path(), fs::perms::group_write, fs::perm_options::add);
  EXPECT_THROW(PluginUpdater::open(plugin_.path(), delegate()), UpdaterPluginError) << "group-writable file";
  fs::permissions(plugin_.path(), fs::perms::group_write, fs::perm_options::remove);

  fs::permissions(plugin_.folder(), fs::perms::others_write | fs::perms::others_exec, fs::perm_options::add);
  EXPECT_THROW(PluginUpdater::open(plugin_.path(), delegate()), UpdaterPluginError)
      << "world-writable folder";
  fs::permissions(plugin_.folder(), fs::perms::others_write | fs::perms::others_exec,
                  fs::perm_options::remove);

  const fs::path text = plugin_.folder() / "not-a-library.so";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load is tried.
  std::ofstream(text) << "not a library";
  EXPECT_THROW(PluginUpdater::open(text, delegate()), UpdaterPluginError);

  // Loading the unchanged plug-in last shows that the refusals came from the altered conditions
  // and that the permissions were restored.
  EXPECT_NO_THROW(PluginUpdater::open(plugin_.path(), delegate())) << "and the plug-in itself is fine";
}

TEST_F(PluginUpdaterTest, WithoutAUsablePluginTheUpdaterNeverAsksToRelaunch) {
  // No path and an empty path return before a load is tried; the missing file goes through the
  // exception that loadUpdater catches.
  for (const std::optional<fs::path>& path : {std::optional<fs::path>(), std::optional<fs::path>(""),
                                              std::optional<fs::path>(plugin_.folder() / "missing.so")}) {
    auto updater = loadUpdater(path, delegate());
    ASSERT_NE(dynamic_cast<NullUpdater*>(updater.get()), nullptr);
    updater->startUpdater();
    updater->checkForUpdates();
  }
  EXPECT_TRUE(resumes_.empty());
  EXPECT_EQ(relaunches_, 0);
  // The calls above ended in the NullUpdater, so the fake has counted no check.
  EXPECT_EQ(plugin_.checks(), 0);

  // The same function with a usable path gives the real updater, so the fallback above was due to
  // the paths.
  auto updater = loadUpdater(plugin_.path(), delegate());
  EXPECT_NE(dynamic_cast<PluginUpdater*>(updater.get()), nullptr);
}

}  // namespace
}  // namespace velmoria::platform
