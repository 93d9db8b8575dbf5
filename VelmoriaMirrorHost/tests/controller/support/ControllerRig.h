#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Dial/MirrorPairDial.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeDisplayWatch.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostCapture.h"
#include "VelmoriaMirrorHost/tests/TestSupport/LogLines.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaMirrorHost/tests/TestSupport/RecordingEventSink.h"
#include "VelmoriaPlatform/Dispatch/ManualClock.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

namespace velmoria::hosttest {

// Waits on the continuous clock moved by hand: advance() lets the machine
// "sleep" (only the continuous clock moves) and posts what fell due.
class ManualContinuousTimer {
 public:
  explicit ManualContinuousTimer(std::shared_ptr<platform::MainQueue> main);
  platform::ContinuousSchedule timer();
  void advance(std::chrono::nanoseconds by);
  std::size_t waiting() const;

 private:
  struct Wait {
    std::chrono::nanoseconds deadline{};
    std::function<void()> work;
    bool done = false;
  };
  struct Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<Wait>> waits;
  };
  const std::shared_ptr<platform::MainQueue> main_;
  const std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A host controller on a test main loop whose sessions are real (real
// listeners, real TLS over loopback) with the kit's capture and encoder, and
// whose pair listener is real; the application's callbacks are recorded.
class ControllerRig {
 public:
  struct Options {
    bool withInput = true;
    bool storesPairs = true;  // onPaired answers true
    // onPaired keeps its reply in `held` for the test to answer (storesPairs
    // is not looked at then).
    bool holdsPairReplies = false;
    // No onPaired at all.
    bool withoutOnPaired = false;
    // The controller's sessions; none: real sessions with the kit's capture
    // and encoder (capture(n) then has no capture for them).
    decltype(MirrorHostController::Factories::makeSession) makeSession{};
    // Where the pair listener advertises itself; none: it is not advertised.
    std::shared_ptr<platform::AvahiLoop> discovery{};
    // What the controller's sessions are made with.
    MirrorHostSessionSettings settings{};
  };

  ControllerRig();
  explicit ControllerRig(const Options& options);
  ~ControllerRig();
  ControllerRig(const ControllerRig&) = delete;
  ControllerRig& operator=(const ControllerRig&) = delete;

  // Runs the main loop until `done` holds; false after the event wait.
  bool run(const std::function<bool()>& done);
  void settle();

  // Switches hosting on and waits for the pair listener.
  void enable();
  Result<MirrorSessionValues, MirrorHostController::StartError> start(const std::string& requestID,
                                                                      bool pairing);
  // A test viewer for the values of a link seat; waits until its seat is connected.
  std::shared_ptr<MirrorTestViewer> connect(const MirrorSessionValues& values,
                                            MirrorTestViewer::Options options = {});
  // Invitation, pairing, stored: the viewer's pair.
  std::optional<MirrorDevicePair> pairViewer(std::shared_ptr<MirrorTestViewer>* viewer = nullptr);

  // What a dial gave. A connected channel is the test's until this goes:
  // then it is cancelled, and the dial's queue has run its cancellation
  // before the messages are let go of.
  class Dialed {
   public:
    Dialed(MirrorPairDialOutcome outcome, std::shared_ptr<Collected<MirrorMessage>> messages,
           std::shared_ptr<platform::DispatchQueue> queue);
    ~Dialed();
    Dialed(const Dialed&) = delete;
    Dialed& operator=(const Dialed&) = delete;

    // The channel of a connected outcome; none otherwise.
    std::shared_ptr<MirrorChannel> channel() const;

    const MirrorPairDialOutcome outcome;
    const std::shared_ptr<Collected<MirrorMessage>> messages;  // of a connected channel

   private:
    const std::shared_ptr<platform::DispatchQueue> queue_;
  };
  struct DialOptions {
    std::optional<Bytes> attempt{};
    bool viewing = false;
    std::optional<std::string> name{};
    std::optional<std::uint8_t> formByte{};
  };
  // Dials the pair listener; runs the main loop while waiting.
  Dialed dial(const MirrorDevicePair& pair, const DialOptions& options);
  Dialed dial(const MirrorDevicePair& pair) { return dial(pair, DialOptions{}); }

  // The capture of the session made n-th (from 0).
  std::shared_ptr<FakeHostCapture> capture(std::size_t index) const;
  std::size_t sessionsMade() const;

  const Options options;
  const std::shared_ptr<platform::TestMainLoop> loop = std::make_shared<platform::TestMainLoop>();
  ManualContinuousTimer expiry{loop};
  ManualSessionTimers timers;
  LogLines logs;
  std::vector<std::string> addresses{"127.0.0.1"};
  bool screenAllowed = true;
  std::shared_ptr<MirrorHostController> controller;

  // The application's side.
  int changes = 0;
  std::vector<MirrorPairedDevice> paired;
  // What onPaired was asked to store and has not answered yet (holdsPairReplies).
  struct HeldPairing {
    MirrorPairedDevice device;
    MirrorHostController::PairedReply reply;
  };
  std::vector<HeldPairing> held;
  std::vector<Bytes> cancelledPairs;
  std::vector<Bytes> unpairedPairs;
  std::vector<std::uint16_t> portChanges;
  std::vector<std::pair<Bytes, MirrorMacForm>> forms;
  std::vector<std::pair<Bytes, std::string>> names;

 private:
  std::shared_ptr<MirrorHostSession> makeSession(MirrorHostSession::Parameters parameters);

  const std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  const std::shared_ptr<platform::DispatchQueue> volumeQueue_;
  const std::shared_ptr<platform::DispatchQueue> dialQueue_;
  FakeDisplayWatches watches_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<MirrorHostSession>> sessions_;
  std::vector<std::shared_ptr<FakeHostCapture>> captures_;
};

}  // namespace velmoria::hosttest
