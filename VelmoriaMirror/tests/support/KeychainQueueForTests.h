#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

namespace velmoria::testing {

// A keychain queue whose results reach a test's main loop, and ways for the
// test to wait for them: the stores' operations finish only while that loop
// runs.
class KeychainQueueForTests {
 public:
  explicit KeychainQueueForTests(std::shared_ptr<platform::TestMainLoop> loop)
      : loop_(std::move(loop)), queue_(PairKeychainQueue::create(loop_)) {}

  const std::shared_ptr<PairKeychainQueue>& queue() const { return queue_; }

  // Runs the loop until every operation handed in so far has finished.
  bool settle() {
    const auto reached = std::make_shared<bool>(false);
    queue_->perform([reached]() -> PairKeychainQueue::Work {
      *reached = true;
      return nullptr;
    });
    return loop_->runUntil([&] { return *reached; });
  }

  // Starts an operation with a completion (`begin`), runs the loop until the
  // completion has been told, and hands back what it was told.
  template <class T>
  std::optional<T> await(const std::function<void(std::function<void(T)>)>& begin) {
    const auto told = std::make_shared<std::optional<T>>();
    begin([told](T value) { told->emplace(std::move(value)); });
    EXPECT_TRUE(loop_->runUntil([&] { return told->has_value(); })) << "the completion was never told";
    return *told;
  }

 private:
  std::shared_ptr<platform::TestMainLoop> loop_;
  std::shared_ptr<PairKeychainQueue> queue_;
};

}  // namespace velmoria::testing
