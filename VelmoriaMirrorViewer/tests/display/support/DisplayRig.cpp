/*
 * Builds a display controller on a test main loop and plays the far end of its attempts. The
 * constructor wraps the session factory, so each attempt gets either a real session or a fake one
 * kept in `sessions`. The report helpers act on the newest fake and then drain the loop, so a test
 * can check the controller as soon as they return. Input sent through a fake ends up as text in
 * `sent`.
 */
#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::displaytest {

// Whatever is not a key, button, scroll or pointer falls through to "text", so a kind of event
// added later would read as text too.
std::string describe(const MirrorInputEvent& event) {
  if (const auto* key = std::get_if<MirrorInputEvent::Key>(&event.value)) {
    return (key->down ? "+" : "-") + std::to_string(key->code);
  }
  if (std::holds_alternative<MirrorInputEvent::Button>(event.value)) return "button";
  if (std::holds_alternative<MirrorInputEvent::Scroll>(event.value)) return "scroll";
  if (std::holds_alternative<MirrorInputEvent::Pointer>(event.value)) return "pointer";
  return "text";
}

namespace {

// Lets go of `queue` once every other holder (a session winding down, a
// connection finishing its cancelled reads) has let go, so that its thread is
// joined here rather than left running into the program's exit cleanup.
// Gives up after a few seconds and lets go anyway.
void releaseQueue(std::shared_ptr<platform::DispatchQueue>& queue, platform::TestMainLoop& loop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // A count above one means someone else still holds the queue. Work on the queue or on the main
  // loop may own that reference, so each round gives both a turn. A null queue skips the loop.
  while (queue && queue.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    queue->sync([] {});
    loop.runUntilIdle();
    std::this_thread::yield();
  }
  queue.reset();
}

}  // namespace

DisplayRig::DisplayRig(MirrorDisplay::Parameters parameters) {
  platform::MainQueue::setCurrent(loop);
  // The sessions' queues are the rig's, so it can wait for them at the end.
  if (!parameters.sessionSettings.queue) {
    parameters.sessionSettings.queue = platform::DispatchQueue::create("mirror.viewer");
  }
  if (!parameters.sessionSettings.clipboardQueue) {
    parameters.sessionSettings.clipboardQueue = platform::DispatchQueue::create("mirror.viewer.clipboard");
  }
  sessionQueue_ = parameters.sessionSettings.queue;
  clipboardQueue_ = parameters.sessionSettings.clipboardQueue;
  parameters.input = input;
  parameters.timers = timers;
  parameters.mainQueue = loop;
  // The rig outlives the controller, which it drops first.
  parameters.makeSession =
      [this, real = std::move(parameters.makeSession)](
          MirrorViewerSession::Parameters session) -> std::shared_ptr<MirrorAttemptSession> {
    // Read when an attempt is made, not when the rig is built, so one test can start with real
    // sessions and go on with fakes. A factory passed in by the test serves only the real ones.
    if (!fakeSessions_)
      return real ? real(std::move(session)) : MirrorViewerSession::create(std::move(session));
    auto fake =
        std::make_shared<FakeAttemptSession>(std::move(session), [this](const MirrorInputEvent& event) {
          sent.push_back(describe(event));
          // Pushed together with the text, so equal indexes match until takeSent() empties `sent`
          // alone.
          sentInRole.push_back(display->role().get());
        });
    sessions.push_back(fake);
    return fake;
  };
  display = MirrorDisplay::create(std::move(parameters));
}

DisplayRig::~DisplayRig() {
  // The controller's factory and the fakes' input callbacks capture the rig, so both go while it
  // is still whole. The fakes also keep their settings, queues included, and have to be cleared
  // before releaseQueue waits for the other holders.
  display.reset();
  loop->runUntilIdle();
  sessions.clear();
  releaseQueue(sessionQueue_, *loop);
  releaseQueue(clipboardQueue_, *loop);
  platform::MainQueue::setCurrent(nullptr);
}

void DisplayRig::beginAttempt() {
  // Set before connect, since the factory looks at the flag when the attempt's session is made.
  fakeSessions_ = true;
  display->connect(MirrorSessionValues{}, std::nullopt, *display->quality());
  loop->runUntilIdle();
}

void DisplayRig::beginPair(const MirrorDevicePair& pair) {
  fakeSessions_ = true;
  display->connect(pair, MirrorDisplayChoice::automatic(), *display->quality());
  loop->runUntilIdle();
}

void DisplayRig::connect() {
  beginAttempt();
  showPicture();
}

void DisplayRig::connectPair(const MirrorDevicePair& pair) {
  beginPair(pair);
  showPicture();
}

void DisplayRig::showPicture(MirrorContentSize size) {
  transportConnected();
  contentSize(size);
  readiness(true);
}

FakeAttemptSession& DisplayRig::session() {
  // Empty until beginAttempt or beginPair has led to a fake; attempts over real sessions are not
  // recorded here.
  if (sessions.empty()) throw std::logic_error("no attempt of the rig's own");
  return *sessions.back();
}

void DisplayRig::reported(const std::function<void(const MirrorViewerSession::Callbacks& report)>& report) {
  report(session().report());
  loop->runUntilIdle();
}

void DisplayRig::transportConnected() {
  reported([](const auto& report) { report.onConnected(true); });
}

void DisplayRig::contentSize(MirrorContentSize size) {
  reported([size](const auto& report) { report.onContentSize(size.width, size.height); });
}

void DisplayRig::readiness(bool ready) {
  if (ready) {
    // Readiness travels through the layer's sink and not through a callback, so reported() is not
    // used and the loop is drained below.
    session().pictureShown();
  } else {
    session().pictureLost();
  }
  loop->runUntilIdle();
}

void DisplayRig::control(bool granted) {
  reported([granted](const auto& report) { report.onControl(granted); });
}

void DisplayRig::volume(const MirrorVolumeMessage& message) {
  reported([&message](const auto& report) { report.onVolume(message); });
}

void DisplayRig::clipboardCapability(ViewerClipboardSession::HostCapability capability) {
  reported([capability](const auto& report) { report.onClipboardCapability(capability); });
}

void DisplayRig::displays(const MirrorDisplayList& list) {
  reported([&list](const auto& report) { report.onDisplays(list); });
}

void DisplayRig::press(std::uint16_t code) {
  // Sent only when the insert returns true, so a press the held keys turn down leaves nothing in
  // `sent`.
  if (display->heldKeys().insert(code)) display->sendKey(code, true);
}

void DisplayRig::release(std::uint16_t code) {
  if (display->heldKeys().remove(code)) display->sendKey(code, false);
}

}  // namespace velmoria::displaytest
