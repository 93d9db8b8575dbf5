// The tests' collection of what queues hand back: a queue that calls its
// adder after the test let go of the collection must not write into freed
// memory (AddressSanitizer and ThreadSanitizer watch), and the waits wake
// on the additions themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"
#include "VelmoriaPlatform/TestSupport/QueueRelease.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::Collected;

TEST(QueueCollectionTests, AnAdderCalledAfterItsCollectionWentWritesNowhereHarmful) {
  auto queue = DispatchQueue::create("test.collected");
  std::promise<void> gate;
  auto held = gate.get_future().share();
  std::function<void(std::string)> adder;
  {
    Collected<std::string> collected;
    adder = collected.adder();
    collected.add("before");
    EXPECT_EQ(collected.items(), std::vector<std::string>{"before"});
  }
  // The queue calls the adder of a collection that is gone, as a channel's
  // queue does when it delivers a last message late.
  queue->async([held, adder] {
    held.wait();
    adder("late");
  });
  gate.set_value();
  EXPECT_TRUE(testsupport::releaseQueue(std::move(queue)));
}

TEST(QueueCollectionTests, WaitsWakeOnAdditionsAndStaysAtAnswersAtTheFirstExtra) {
  auto queue = DispatchQueue::create("test.collected.wait");
  Collected<int> collected;
  const auto add = collected.adder();
  for (int value = 1; value <= 3; ++value) queue->async([add, value] { add(value); });
  EXPECT_TRUE(collected.waitForCount(3));
  EXPECT_EQ(collected.items(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(collected.staysAt(3, 1ms));

  // An addition on the way ends the quiet spell at once, however long it is.
  queue->async([add] { add(4); });
  EXPECT_FALSE(collected.staysAt(3, testsupport::eventWait));
  EXPECT_EQ(collected.take(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(collected.size(), 0u);
  EXPECT_TRUE(testsupport::releaseQueue(std::move(queue)));
}

}  // namespace
}  // namespace velmoria::platform
