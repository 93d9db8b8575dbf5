// The keychain queue on a test main loop: operations in order, each one's
// work off the main thread between its start and its finish on it; the
// keyring's questions told on the main thread; releasing it calls off the
// call under way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

namespace velmoria {
namespace {

using Work = PairKeychainQueue::Work;
using Finish = PairKeychainQueue::Finish;

// What happened, from any thread, in order.
class Journal {
 public:
  void note(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class PairKeychainQueueTest : public ::testing::Test {
 protected:
  // An operation that notes its three steps and where each ran.
  PairKeychainQueue::Start noted(const std::string& name) {
    return [this, name]() -> Work {
      journal_.note("start " + name + onWhichThread());
      return [this, name]() -> Finish {
        journal_.note("work " + name + onWhichThread());
        return [this, name] { journal_.note("finish " + name + onWhichThread()); };
      };
    };
  }
  std::string onWhichThread() const { return loop_->isMainThread() ? " (main)" : " (keychain)"; }

  // The journal outlives the queue, whose work may still note what it does
  // while the queue is released.
  Journal journal_;
  std::shared_ptr<platform::TestMainLoop> loop_ = std::make_shared<platform::TestMainLoop>();
  testing::KeychainQueueForTests keychain_{loop_};
};

TEST_F(PairKeychainQueueTest, EachOperationStartsOnceTheOneBeforeHasFinished) {
  PairKeychainQueue& queue = *keychain_.queue();
  queue.perform(noted("A"));
  queue.perform(noted("B"));
  // Nothing to do on the keychain: over at its start.
  queue.perform([this]() -> Work {
    journal_.note("start C" + onWhichThread());
    return nullptr;
  });
  queue.perform(noted("D"));
  ASSERT_TRUE(keychain_.settle());
  EXPECT_EQ(
      journal_.entries(),
      (std::vector<std::string>{"start A (main)", "work A (keychain)", "finish A (main)", "start B (main)",
                                "work B (keychain)", "finish B (main)", "start C (main)", "start D (main)",
                                "work D (keychain)", "finish D (main)"}));
}

// A finish that hands in more (a completion that saves again) does not
// jump the queue: what was handed in before it goes first.
TEST_F(PairKeychainQueueTest, OperationsHandedInWhileOneRunsWaitTheirTurn) {
  PairKeychainQueue& queue = *keychain_.queue();
  queue.perform([this, &queue]() -> Work {
    journal_.note("start A");
    queue.perform(noted("from A's start"));
    return [this, &queue]() -> Finish {
      return [this, &queue] {
        journal_.note("finish A");
        queue.perform(noted("from A's finish"));
      };
    };
  });
  queue.perform(noted("B"));
  ASSERT_TRUE(keychain_.settle());
  const std::vector<std::string> entries = journal_.entries();
  const std::vector<std::string> starts = [&] {
    std::vector<std::string> found;
    for (const std::string& entry : entries) {
      if (entry.starts_with("start") || entry == "finish A") found.push_back(entry);
    }
    return found;
  }();
  EXPECT_EQ(starts, (std::vector<std::string>{"start A", "finish A", "start from A's start (main)",
                                              "start B (main)", "start from A's finish (main)"}));
  // The operation handed in by A's finish was still under way: it ends
  // before the test does.
  EXPECT_TRUE(keychain_.settle());
}

TEST_F(PairKeychainQueueTest, TheKeyringsQuestionsAreToldOnTheMainThread) {
  PairKeychainQueue& queue = *keychain_.queue();
  std::vector<std::string> heard;
  const ObservationSubscription watch = queue.onAskingChange.subscribe(
      [&] { heard.push_back(std::string(queue.isAsking() ? "asking" : "done") + onWhichThread()); });
  std::atomic<bool> seen = false;
  queue.perform([&]() -> Work {
    return [&, prompts = queue.prompts()]() -> Finish {
      prompts->tell(true);
      // The question lasts until the window has said so.
      while (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      prompts->tell(false);
      return nullptr;
    };
  });
  ASSERT_TRUE(loop_->runUntil([&] { return queue.isAsking(); }));
  seen = true;
  ASSERT_TRUE(keychain_.settle());
  ASSERT_TRUE(loop_->runUntil([&] { return !queue.isAsking(); }));
  EXPECT_EQ(heard, (std::vector<std::string>{"asking (main)", "done (main)"}));
}

// The program ends while the keyring asks: the question is withdrawn, the
// call returns, and nothing more runs.
TEST_F(PairKeychainQueueTest, ReleasingItCallsOffTheCallUnderWayAndDropsTheRest) {
  auto queue = PairKeychainQueue::create(loop_);
  std::atomic<bool> working = false;
  std::atomic<bool> calledOff = false;
  queue->perform([&, prompts = queue->prompts()]() -> Work {
    return [&, prompts]() -> Finish {
      working = true;
      while (!prompts->isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      calledOff = true;
      return [&] { journal_.note("finished after release"); };
    };
  });
  queue->perform(noted("after"));
  while (!working) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  queue.reset();
  EXPECT_TRUE(calledOff) << "the release waited for the call it called off";
  loop_->runUntilIdle();
  EXPECT_TRUE(journal_.entries().empty());
}

}  // namespace
}  // namespace velmoria
