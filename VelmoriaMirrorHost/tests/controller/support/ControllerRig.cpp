/*
 * Drives one host controller from a test on a main loop that the test itself turns, with scripted
 * desktop parts unless the test brings its own session factory. The controller calls back into the
 * rig, which records each callback in plain members for the test to read. Sessions, viewers and
 * dials also work on other threads, so waiting goes through run(), which turns the loop until a
 * condition holds. Time for the controller's timers stands still until advance() is called. Enable
 * hosting before pairing a viewer or dialling, since dialling needs the port the listener has
 * bound.
 */
#include "VelmoriaMirrorHost/tests/controller/support/ControllerRig.h"

#include <gtest/gtest.h>

#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostDesktop.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScriptedEncoder.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

ManualContinuousTimer::ManualContinuousTimer(std::shared_ptr<platform::MainQueue> main)
    : main_(std::move(main)) {}

// The returned function captures the shared wait list and the clock, not this object. Each call
// only records a wait; nothing fires until advance() finds its deadline reached.
platform::ContinuousSchedule ManualContinuousTimer::timer() {
  return [shared = shared_, clock = clock_](std::chrono::duration<double> delay, std::function<void()> work) {
    auto wait = std::make_shared<Wait>();
    wait->deadline = clock->continuous() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    wait->work = std::move(work);
    {
      std::lock_guard lock(shared->mutex);
      shared->waits.push_back(wait);
    }
    // Cancelling drops the work along with whatever it captured. It comes too late once advance()
    // has posted the work: that copy still runs when the loop turns.
    return std::function<void()>([shared, wait] {
      std::lock_guard lock(shared->mutex);
      wait->done = true;
      wait->work = nullptr;
    });
  };
}

// Moves the clock first, then posts each wait now due. A deadline met exactly counts: a 2 s wait
// stays after advancing 1 s and is posted after 1 s more. Due work is posted in the order it was
// scheduled, not by deadline, and runs only when the test next turns the loop.
void ManualContinuousTimer::advance(std::chrono::nanoseconds by) {
  clock_->sleep(by);
  std::lock_guard lock(shared_->mutex);
  for (auto& wait : shared_->waits) {
    if (wait->done || clock_->continuous() < wait->deadline) continue;
    wait->done = true;
    // Posted rather than called here, because the mutex is held and the work may schedule or
    // cancel another wait, which takes the same mutex.
    main_->post([work = std::move(wait->work)] {
      if (work) work();
    });
    wait->work = nullptr;
  }
}

// Fired and cancelled waits stay in the list marked done, so its size alone would count too many.
std::size_t ManualContinuousTimer::waiting() const {
  std::lock_guard lock(shared_->mutex);
  std::size_t count = 0;
  for (const auto& wait : shared_->waits) count += wait->done ? 0 : 1;
  return count;
}

ControllerRig::ControllerRig() : ControllerRig(Options{}) {}

ControllerRig::ControllerRig(const Options& options)
    : options(options),
      volumeQueue_(platform::DispatchQueue::create("test.volume")),
      dialQueue_(platform::DispatchQueue::create("test.dial")) {
  MirrorHostController::Factories factories;
  factories.screenAllowed = [this] { return screenAllowed; };
  factories.addresses = [this] { return addresses; };
  factories.makeInput = [this]() -> std::shared_ptr<MirrorEventSink> {
    // The parameter named options is gone once the constructor returns, so the callbacks read the
    // member through this.
    if (!this->options.withInput) return nullptr;
    return std::make_shared<RecordingEventSink>();
  };
  factories.makeSession = [this](MirrorHostSession::Parameters parameters) {
    return makeSession(std::move(parameters));
  };
  MirrorHostController::Services services;
  services.main = loop;
  services.timer = expiry.timer();
  services.discovery = options.discovery;
  MirrorHostController::Options controllerOptions;
  controllerOptions.settings = options.settings;
  controllerOptions.onLog = logs.sink();
  controller = MirrorHostController::create(std::move(factories), std::move(services), controllerOptions);
  // A default identity with port 0. A test that needs another one sets it before enable().
  controller->setIdentity({"Test host", Bytes(16, 0x5A), 0});
  MirrorHostController::Callbacks callbacks;
  callbacks.onChange = [this] { ++changes; };
  if (!options.withoutOnPaired) {
    callbacks.onPaired = [this](const MirrorPairedDevice& device, const std::optional<std::string>&,
                                const MirrorHostController::PairedReply& reply) {
      // A held reply leaves the pairing unanswered and the device out of the paired list until the
      // test answers it from held.
      if (this->options.holdsPairReplies) {
        held.push_back({device, reply});
        return;
      }
      if (this->options.storesPairs) paired.push_back(device);
      // The reply carries the storing result: true after the device was recorded, false with
      // nothing recorded, which lets a test play a failed store.
      reply(this->options.storesPairs);
    };
  }
  callbacks.onPairCancelled = [this](const Bytes& pair) { cancelledPairs.push_back(pair); };
  callbacks.onUnpaired = [this](const Bytes& pair) { unpairedPairs.push_back(pair); };
  callbacks.onPairPortChanged = [this](std::uint16_t port) { portChanges.push_back(port); };
  callbacks.onPairForm = [this](const Bytes& pair, MirrorMacForm form) { forms.emplace_back(pair, form); };
  callbacks.onPairName = [this](const Bytes& pair, const std::string& name) {
    names.emplace_back(pair, name);
  };
  controller->setCallbacks(std::move(callbacks));
}

ControllerRig::~ControllerRig() {
  // Taken before hosting is switched off, because the controller lets go of its listener after
  // that and the rig still has to wait for it and its queue.
  std::shared_ptr<MirrorPairListener> listener = controller->pairListener();
  std::shared_ptr<platform::DispatchQueue> listenerQueue = listener ? listener->queue() : nullptr;
  controller->setEnabled(false);
  settle();
  // The pair listener logs into this rig until it has stopped.
  if (listener) {
    Collected<int> stopped;
    listener->cancel([add = stopped.adder()] { add(1); });
    EXPECT_TRUE(stopped.waitForCount(1));
  }
  run([&] { return controller->pairListener() == nullptr; });
  listener.reset();
  // The rig holds sessions weakly. The ones still alive are pinned here before the controller
  // goes, so that each can be stopped, and they are stopped outside the mutex.
  std::vector<std::shared_ptr<MirrorHostSession>> sessions;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : sessions_) {
      if (auto session = weak.lock()) sessions.push_back(session);
    }
  }
  controller.reset();
  for (auto& session : sessions) {
    // A null result means there is no cleanup to wait for.
    if (auto cleanup = session->stopSync()) cleanup->wait(eventWait);
  }
  settle();
  // The stopped listener lets go of its queue on that queue's thread; the
  // thread is joined here rather than left to end during the exit.
  releaseQueue(std::move(listenerQueue));
}

// The condition is evaluated many times, so it must bear repeating. It is looked at once more
// after the deadline, to catch a change during the last slice.
bool ControllerRig::run(const std::function<bool()>& done) {
  // Some of what the test waits for happens on other threads without any
  // main-thread work after it: look again every few milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + eventWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (loop->runUntil(done, std::chrono::milliseconds(5))) return true;
  }
  return done();
}

// Runs only what is queued on the main loop. It does not wait for other threads, and timer waits
// stay put until advance().
void ControllerRig::settle() {
  loop->runUntilIdle();
}

void ControllerRig::enable() {
  controller->setEnabled(true);
  // A failed assertion leaves only this method; the calling test carries on.
  ASSERT_TRUE(run([&] { return controller->pairListener() != nullptr; }));
}

Result<MirrorSessionValues, MirrorHostController::StartError> ControllerRig::start(
    const std::string& requestID, bool pairing) {
  std::optional<Result<MirrorSessionValues, MirrorHostController::StartError>> answer;
  controller->start(requestID, pairing,
                    [&](Result<MirrorSessionValues, MirrorHostController::StartError> result) {
                      answer.emplace(std::move(result));
                    });
  EXPECT_TRUE(run([&] { return answer.has_value(); }));
  // On a timeout the test is already marked failed, and the caller gets a cancelled error instead
  // of an empty optional being read.
  if (!answer)
    return Result<MirrorSessionValues, MirrorHostController::StartError>::failure(
        MirrorHostController::StartError::of(MirrorHostController::StartError::Kind::cancelled));
  return std::move(*answer);
}

std::shared_ptr<MirrorTestViewer> ControllerRig::connect(const MirrorSessionValues& values,
                                                         MirrorTestViewer::Options options) {
  options.decode = false;
  // Counted before the viewer connects, so its own seat cannot be in the number. The wait needs
  // net growth: with two seats, one leaving while this one joins stays at two and does not satisfy
  // it.
  const std::size_t before = controller->connections().size();
  auto viewer = MirrorTestViewer::connect(values, options);
  EXPECT_TRUE(run([&] { return controller->connections().size() > before; }));
  return viewer;
}

// Goes through the whole invitation: start a pairing request, connect a viewer that introduces
// itself and answers, then poll its snapshot until the pair arrives. The result is empty if the
// start failed or no pair came in time. Pass keep to hold on to the viewer after the return.
std::optional<MirrorDevicePair> ControllerRig::pairViewer(std::shared_ptr<MirrorTestViewer>* keep) {
  auto values = start("add-device", true);
  EXPECT_TRUE(values.ok());
  if (!values.ok()) return std::nullopt;
  MirrorTestViewer::Options options;
  MirrorIntroduction introduction;
  introduction.pairing = MirrorDeviceKind::mac;
  introduction.name = "Pairing viewer";
  options.introduction = introduction;
  options.answerPairing = true;
  auto viewer = connect(values.value(), options);
  std::optional<MirrorDevicePair> pair;
  EXPECT_TRUE(run([&] {
    auto state = viewer->snapshot();
    pair = state.pair;
    return pair.has_value();
  }));
  if (keep) *keep = viewer;
  return pair;
}

ControllerRig::Dialed ControllerRig::dial(const MirrorDevicePair& pair, const DialOptions& options) {
  MirrorPairDial::Parameters parameters;
  parameters.pair = pair;
  parameters.endpoints =
      std::vector<MirrorEndpoint>{MirrorEndpoint::hostPort("127.0.0.1", controller->identity().pairPort)};
  // A fresh attempt unless the test passes one, so that several dials can share the same attempt.
  parameters.attempt = options.attempt.value_or(MirrorPairDial::newAttempt());
  parameters.viewing = options.viewing;
  parameters.name = options.name;
  parameters.formByte = options.formByte;
  parameters.queue = dialQueue_;
  parameters.timeout = std::chrono::duration<double>(5.0);
  parameters.settings.roundChangeDelay = std::chrono::duration<double>(0.05);
  parameters.settings.reopenDelay = std::chrono::duration<double>(0.05);
  auto dial = MirrorPairDial::create(std::move(parameters));
  auto messages = std::make_shared<Collected<MirrorMessage>>();
  auto outcomes = std::make_shared<Collected<MirrorPairDialOutcome>>();
  dial->start([messages, outcomes](MirrorPairDialOutcome outcome) {
    if (auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&outcome.value)) {
      // Set before the outcome is published, so the collector is in place by the time the test
      // sees the connection. Both collectors are shared with the callback and outlive this call if
      // it runs late.
      connected->channel->onMessage = messages->adder();
    }
    outcomes->add(std::move(outcome));
  });
  EXPECT_TRUE(run([&] { return outcomes->size() > 0; }));
  // Given up on: the dial ends without an outcome. One that came in just
  // before is kept, so that its channel is cancelled with the rest.
  if (outcomes->size() == 0) dialQueue_->sync([&] { dial->cancelOnQueue(); });
  auto delivered = outcomes->items();
  return Dialed(delivered.empty() ? MirrorPairDialOutcome::failed() : std::move(delivered.front()), messages,
                dialQueue_);
}

ControllerRig::Dialed::Dialed(MirrorPairDialOutcome outcome,
                              std::shared_ptr<Collected<MirrorMessage>> messages,
                              std::shared_ptr<platform::DispatchQueue> queue)
    : outcome(std::move(outcome)), messages(std::move(messages)), queue_(std::move(queue)) {}

// Other outcomes carry no channel and need no cleanup. The local pointer keeps the channel alive
// until the queue has settled.
ControllerRig::Dialed::~Dialed() {
  auto connected = channel();
  if (!connected) return;
  // Its handlers run on the dial's queue: cancelled there, and what the
  // cancellation queued in turn has run before the messages go.
  queue_->sync([&] {
    connected->onMessage = nullptr;
    connected->cancel();
  });
  hosttest::settle(queue_);
}

std::shared_ptr<MirrorChannel> ControllerRig::Dialed::channel() const {
  const auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&outcome.value);
  return connected ? connected->channel : nullptr;
}

// Both branches append to sessions_ and captures_ together, so one index names the same session in
// both: the third session made has capture(2). A session from the test's own factory gets a null
// entry to keep them in step.
std::shared_ptr<MirrorHostSession> ControllerRig::makeSession(MirrorHostSession::Parameters parameters) {
  if (options.makeSession) {
    auto session = options.makeSession(std::move(parameters));
    std::lock_guard lock(mutex_);
    sessions_.push_back(session);
    captures_.push_back(nullptr);
    return session;
  }
  MirrorHostSession::Services& services = parameters.services;
  services.accessibilityTrusted = [] { return true; };
  services.volumeQueue = volumeQueue_;
  services.clock = clock_;
  services.timers = timers.timers();
  services.form = MirrorMacForm::mini;
  // Shared with the rig, so the test can drive the capture that this session reads.
  auto capture = std::make_shared<FakeHostCapture>();
  services.desktop = std::make_shared<FakeHostDesktop>(FakeHostDesktop::Parts{
      .capture = capture,
      .screenRect =
          [](const MirrorCaptureSource&) {
            // The same 640 by 480 screen at the origin, whichever source is asked for.
            return std::optional<MirrorRect>(MirrorRect{0, 0, 640, 480});
          },
      .makeDisplayWatch = watches_.make(),
  });
  parameters.parts.makeEncoder =
      [](const MirrorEncoderSettings& encoderSettings) -> std::shared_ptr<MirrorHostEncoding> {
    return std::make_shared<ScriptedEncoder>(encoderSettings, true);
  };
  auto session = MirrorHostSession::create(std::move(parameters));
  // Locked only after the session is created, so creation runs without the mutex.
  std::lock_guard lock(mutex_);
  sessions_.push_back(session);
  captures_.push_back(capture);
  return session;
}

// Null for an index not reached yet and also for a session from the test's own factory.
std::shared_ptr<FakeHostCapture> ControllerRig::capture(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < captures_.size() ? captures_[index] : nullptr;
}

// Counts sessions that have ended too, as entries are not removed.
std::size_t ControllerRig::sessionsMade() const {
  std::lock_guard lock(mutex_);
  return captures_.size();
}

}  // namespace velmoria::hosttest
