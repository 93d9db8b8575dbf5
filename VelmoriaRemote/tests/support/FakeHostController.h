/*
 * Calls from the model append to plain vectors in call order, while the getters return fields the
 * test writes directly. Starts form a queue: `start` parks its completion and `answer` later runs
 * them oldest first. Changing a published field tells the model nothing until `publish` runs the
 * callback it registered.
 */
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VelmoriaRemote/Models/HostModelController.h"

namespace velmoria::testing {

// A host controller whose published state the test sets and whose starts the
// test answers by hand; it keeps what the model asked of it.
class FakeHostController final : public HostModelController {
 public:
  struct Start {
    std::string requestID;
    bool pairing = false;
    StartCompletion completion;
  };
  struct Disconnect {
    std::vector<int> seats;
    std::set<Bytes> pairs;
    // Seats compare in order, pairs as a set, so {1, 2} and {2, 1} differ as seats.
    bool operator==(const Disconnect&) const = default;
  };

  void setIdentity(Identity value) override { identity = std::move(value); }
  void setCallbacks(Callbacks value) override { callbacks = std::move(value); }
  void setEnabled(bool value) override { enabledCalls.push_back(value); }
  void setPairs(const std::vector<MirrorPairedDevice>& devices) override { pairLists.push_back(devices); }
  void start(const std::string& requestID, bool pairing, StartCompletion completion) override {
    starts.push_back({requestID, pairing, std::move(completion)});
  }
  // Only recorded: the cancelled start keeps its completion and still counts as unanswered.
  void cancelRequest(const std::string& requestID) override { cancelled.push_back(requestID); }
  void disconnect(const std::vector<int>& seats, const std::set<Bytes>& pairs) override {
    disconnects.push_back({seats, pairs});
  }
  void removePair(const Bytes& pair) override { removed.push_back(pair); }

  const std::vector<Connection>& connections() const override { return published; }
  bool isWaiting() const override { return waiting; }
  std::optional<bool> sessionAllowsInput() const override { return allowsInput; }
  bool isCaptureStuck() const override { return captureStuck; }

  // Answers the oldest start not answered yet.
  void answer(Result<MirrorSessionValues, StartError> result) {
    // Moved out and counted before the completion runs, since that may call `start` again and
    // reallocate `starts`. The entry stays in place but its `requestID` is moved from, so read it
    // beforehand. With nothing waiting, `at` throws.
    Start start = std::move(starts.at(answered++));
    start.completion(std::move(result));
  }
  std::size_t unanswered() const { return starts.size() - answered; }

  // Publishes and reports the change, as the controller does.
  void publish() {
    if (callbacks.onChange) callbacks.onChange();
  }

  std::optional<Identity> identity;
  Callbacks callbacks;
  std::vector<bool> enabledCalls;
  std::vector<std::vector<MirrorPairedDevice>> pairLists;
  std::vector<Start> starts;
  // Index of the next start to answer: after three starts and one answer it is 1, leaving two.
  std::size_t answered = 0;
  std::vector<std::string> cancelled;
  std::vector<Disconnect> disconnects;
  std::vector<Bytes> removed;

  std::vector<Connection> published;
  bool waiting = false;
  std::optional<bool> allowsInput;
  bool captureStuck = false;
};

}  // namespace velmoria::testing
