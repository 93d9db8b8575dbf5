/*
 * Builds a complete host session from fakes and lets a test drive it. The constructor fills what
 * the options leave empty, wraps the log and end callbacks so that the rig sees them first, and
 * creates the session without starting it. Encoders, the display list and the end count live in a
 * shared block with its own mutex and condition variable, which the session's callbacks hold
 * instead of the rig. Connecting starts the session if that has not happened yet, and the
 * destructor stops it and then releases its queue.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"

#include <gtest/gtest.h>

#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::hosttest {

MirrorSessionValues loopbackValues() {
  return MirrorSessionValues::make(0, {"127.0.0.1"}, std::string("Test host"));
}

HostSessionRig::HostSessionRig() : HostSessionRig(Options{}) {}

// The parameter has the member's name and is moved from first, so the body has to read
// this->options.
HostSessionRig::HostSessionRig(Options options)
    : options(std::move(options)),
      capture(std::make_shared<FakeHostCapture>(this->options.captureSize, this->options.captureDisplay)),
      volumeQueue(platform::DispatchQueue::create("test.volume")) {
  shared_->displays = this->options.displays;
  FakeHostDesktop::Parts desktop = this->options.desktop;
  // A capture from the test wins. The rig's own capture member still exists then, but the desktop
  // does not hand it out.
  if (!desktop.capture) desktop.capture = capture;
  if (!desktop.listDisplays) {
    // The list is read anew on each call, so the session sees what setDisplays() stored last.
    desktop.listDisplays = [shared = shared_] {
      std::lock_guard lock(shared->mutex);
      return shared->displays;
    };
  }
  if (!desktop.screenRect) {
    desktop.screenRect = [](const MirrorCaptureSource&) {
      return std::optional<MirrorRect>(MirrorRect{0, 0, 640, 480});
    };
  }
  // Must come before make(), which copies the flag into the factory.
  watches.registers = this->options.watchesRegister;
  if (!desktop.makeDisplayWatch) desktop.makeDisplayWatch = watches.make();

  MirrorHostSession::Services services;
  services.desktop = std::make_shared<FakeHostDesktop>(std::move(desktop));
  services.encoderLongEdge = this->options.encoderLongEdge;
  services.clipboard = this->options.clipboard;
  services.accessibilityTrusted = this->options.inputPermission;
  services.keyRepeat = [repeat = this->options.keyRepeat] { return repeat; };
  services.volumeQueue = volumeQueue;
  services.clock = clock;
  services.timers = timers.timers();
  services.form = this->options.form;
  MirrorHostSession::Parameters parameters;
  parameters.values = loopbackValues();
  parameters.settings = this->options.settings;
  // Without input the session gets null. Otherwise the test's own input is preferred and the rig's
  // sink is the fallback.
  parameters.input = !this->options.withInput ? nullptr : this->options.input ? this->options.input : sink;
  parameters.services = std::move(services);
  parameters.pairing = this->options.pairing;

  MirrorHostSession::Callbacks& callbacks = parameters.callbacks;
  callbacks = this->options.callbacks;
  callbacks.onLog = [sink = logs.sink(), also = this->options.callbacks.onLog](const std::string& line) {
    sink(line);
    if (also) also(line);
  };
  callbacks.onEnded = [shared = shared_, also = this->options.callbacks.onEnded] {
    {
      std::lock_guard lock(shared->mutex);
      // The count is raised and waiters are woken before the test's own callback runs, so
      // waitForEnded() can return while that callback is still to come.
      ++shared->ended;
    }
    shared->changed.notify_all();
    if (also) also();
  };

  MirrorHostSession::Parts& parts = parameters.parts;
  parts = this->options.parts;
  if (!parts.makeEncoder) {
    parts.makeEncoder = [shared = shared_, runsByItself = this->options.encoderRunsByItself](
                            const MirrorEncoderSettings& settings) -> std::shared_ptr<MirrorHostEncoding> {
      auto encoder = std::make_shared<ScriptedEncoder>(settings, runsByItself);
      {
        std::lock_guard lock(shared->mutex);
        // Stored before the wake-up, so a waiter that returns from waitForEncoder() finds it
        // through encoder().
        shared->encoders.push_back(encoder);
      }
      shared->changed.notify_all();
      return encoder;
    };
  }
  // A listener from the test takes precedence, and fakeListener then stays null. connectFake()
  // needs the one made here.
  if (this->options.fakeNetwork && !parts.makeListener) {
    fakeListener = std::make_shared<FakeHostListener>();
    parts.makeListener =
        [listener = fakeListener](const MirrorSessionValues&) -> std::shared_ptr<MirrorHostListening> {
      return listener;
    };
  }
  session = MirrorHostSession::create(std::move(parameters));
}

HostSessionRig::~HostSessionRig() {
  if (!session) return;
  // The wait for the cleanup is bounded by eventWait, so a stuck cleanup cannot hang the test run.
  if (auto cleanup = session->stopSync()) cleanup->wait(eventWait);
  // The session may outlive the rig by a task or two: what its callbacks
  // reach is shared with them, never the rig itself.
  auto queue = session->queue();
  // The queue was copied out first because the session is let go here, and the queue must be
  // released last.
  session.reset();
  // The fake listener and its connections deliver on the session's queue.
  fakeListener.reset();
  releaseQueue(std::move(queue));
}

Result<MirrorSessionValues, MirrorHostStartError> startSession(MirrorHostSession& session,
                                                               const MirrorCaptureSource& source) {
  Collected<Result<MirrorSessionValues, MirrorHostStartError>> answers;
  session.start(source, answers.adder());
  if (!answers.waitForCount(1)) {
    // A missing answer is recorded as a test failure and returned as a cancelled start, so the
    // caller can carry on without a special case.
    ADD_FAILURE() << "the session never answered its start";
    return Result<MirrorSessionValues, MirrorHostStartError>::failure(MirrorHostStartError::cancelled());
  }
  return answers.items().front();
}

Result<MirrorSessionValues, MirrorHostStartError> HostSessionRig::start(MirrorCaptureSource source) {
  auto result = startSession(*session, source);
  // Set on success only: after a failed start, the next connect() tries to start again.
  if (result) bound = result.value();
  return result;
}

std::shared_ptr<MirrorTestViewer> HostSessionRig::connect(MirrorTestViewer::Options viewerOptions) {
  if (!bound) {
    auto started = start();
    if (!started) return nullptr;
  }
  // The viewer connects with the values the start returned, not with those the session was created
  // from.
  return MirrorTestViewer::connect(*bound, std::move(viewerOptions));
}

std::shared_ptr<FakeHostChannel> HostSessionRig::connectFake(std::optional<MirrorMessage> first) {
  if (!bound && !start()) return nullptr;
  auto channel = fakeListener->connect();
  if (first) {
    channel->deliver(std::move(*first));
    // The first message must be one that makes the session create an encoder, or this runs into
    // the timeout and returns null. Any earlier encoder also satisfies the wait, so on a second
    // connection it returns at once.
    if (!waitForEncoder()) return nullptr;
  }
  // Lets the session's queue work through what the connection caused before the test looks at the
  // result.
  settle();
  return channel;
}

bool HostSessionRig::waitForEncoder() const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, eventWait, [&] { return !shared_->encoders.empty(); });
}

std::shared_ptr<ScriptedEncoder> HostSessionRig::encoder() const {
  std::lock_guard lock(shared_->mutex);
  // The newest encoder, as the session may have made several; null before the first.
  return shared_->encoders.empty() ? nullptr : shared_->encoders.back();
}

void HostSessionRig::settle() const {
  hosttest::settle(session->queue());
}

void HostSessionRig::setDisplays(std::vector<MirrorRemoteDisplay> displays) {
  // Only the list changes. The session is not told until the test fires the watchers, and a
  // listDisplays of the test's own does not read this list.
  std::lock_guard lock(shared_->mutex);
  shared_->displays = std::move(displays);
}

int HostSessionRig::endedCount() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ended;
}

bool HostSessionRig::waitForEnded() const {
  std::unique_lock lock(shared_->mutex);
  // The count never goes down, so once the session has ended this returns true at once.
  return shared_->changed.wait_for(lock, eventWait, [&] { return shared_->ended > 0; });
}

}  // namespace velmoria::hosttest
