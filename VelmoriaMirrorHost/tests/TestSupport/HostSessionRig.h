#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeDisplayWatch.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostCapture.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostChannel.h"
#include "VelmoriaMirrorHost/tests/TestSupport/FakeHostDesktop.h"
#include "VelmoriaMirrorHost/tests/TestSupport/LogLines.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaMirrorHost/tests/TestSupport/RecordingEventSink.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScriptedEncoder.h"
#include "VelmoriaPlatform/Dispatch/ManualClock.h"

namespace velmoria::hosttest {

// A real MirrorHostSession (real listener, real TLS over loopback) whose
// desktop, encoder, input sink, timers and clock are the test's: a
// FakeHostDesktop (a FakeHostCapture, a list of displays the test sets,
// FakeDisplayWatches), ScriptedEncoders, a RecordingEventSink,
// ManualSessionTimers and a ManualClock. Everything is made at construction; the session is stopped
// and released when the rig goes.
class HostSessionRig {
 public:
  struct Options {
    MirrorHostSession::Settings settings;
    bool withInput = true;
    // The session's input sink; none: `sink`, which records.
    std::shared_ptr<MirrorEventSink> input;
    std::optional<MirrorHostSession::Pairing> pairing;
    MirrorPixelSize captureSize{64, 48};
    // The encoder's own cap on the captured picture's long edge.
    std::optional<std::int64_t> encoderLongEdge;
    std::optional<std::uint32_t> captureDisplay;
    // Results come back at once, or when the test completes them.
    bool encoderRunsByItself = true;
    // None: a pasteboard that refuses everything.
    std::shared_ptr<const MirrorHostClipboard> clipboard;
    std::function<bool()> inputPermission = [] { return true; };
    std::optional<MirrorMacForm> form = MirrorMacForm::mini;
    std::vector<MirrorRemoteDisplay> displays;
    // Whether the display watches `watches` makes register with the display.
    bool watchesRegister = true;
    platform::KeyRepeatSettings keyRepeat{std::chrono::milliseconds(500), std::chrono::milliseconds(30),
                                          true};
    // Connections without a network: the session listens on `fakeListener`.
    bool fakeNetwork = false;
    // The test's own; the rig logs into `logs` and counts the ends itself
    // (onLog and onEnded here are called besides).
    MirrorHostSession::Callbacks callbacks;
    // Parts the test makes itself; the rig's fakes stand in for the others
    // (a scripted encoder, and with fakeNetwork the fake listener).
    MirrorHostSession::Parts parts;
    // The desktop's parts the test makes itself; the rig's fakes stand in
    // for the others (capture, the displays set, a fixed screen rectangle,
    // `watches`).
    FakeHostDesktop::Parts desktop;
  };

  HostSessionRig();
  explicit HostSessionRig(Options options);
  ~HostSessionRig();
  HostSessionRig(const HostSessionRig&) = delete;
  HostSessionRig& operator=(const HostSessionRig&) = delete;

  // Starts the session and waits for its answer: the values with the bound port, or the error.
  Result<MirrorSessionValues, MirrorHostStartError> start(
      MirrorCaptureSource source = MirrorCaptureSource::mainDisplay());
  // Starts (when not yet started) and connects a test viewer with the bound values.
  std::shared_ptr<MirrorTestViewer> connect(MirrorTestViewer::Options options = {});
  // With a fake network: starts (when not yet started), connects a channel
  // and has it send `first`; waits until the session made its encoder.
  std::shared_ptr<FakeHostChannel> connectFake(std::optional<MirrorMessage> first);
  // Waits until the session made its encoder (the capture started).
  bool waitForEncoder() const;
  // The encoder the session made last.
  std::shared_ptr<ScriptedEncoder> encoder() const;
  // Runs what the session's queue has queued so far.
  void settle() const;
  // The displays listDisplays answers from now on.
  void setDisplays(std::vector<MirrorRemoteDisplay> displays);
  int endedCount() const;
  bool waitForEnded() const;

  const Options options;
  ManualSessionTimers timers;
  const std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  const std::shared_ptr<FakeHostCapture> capture;
  const std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  // The session's volume queue ("mirror.host.volume" stands in for it).
  const std::shared_ptr<platform::DispatchQueue> volumeQueue;
  FakeDisplayWatches watches;
  LogLines logs;
  std::shared_ptr<FakeHostListener> fakeListener;  // with Options::fakeNetwork
  std::optional<MirrorSessionValues> bound;        // after start()
  std::shared_ptr<MirrorHostSession> session;

 private:
  // What the session's callbacks write, held by them: a session that runs a
  // task after the rig went writes here, not into the rig.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<ScriptedEncoder>> encoders;
    std::vector<MirrorRemoteDisplay> displays;
    int ended = 0;
  };
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Fresh session values for a loopback host on any free port.
MirrorSessionValues loopbackValues();

// Starts `session` on `source` and waits for its answer. A session that
// does not answer within eventWait fails the test; its start then counts as
// cancelled.
Result<MirrorSessionValues, MirrorHostStartError> startSession(MirrorHostSession& session,
                                                               const MirrorCaptureSource& source);

// Options for a session without a network: it listens on the rig's fake
// listener.
inline HostSessionRig::Options fakeNetwork() {
  HostSessionRig::Options options;
  options.fakeNetwork = true;
  return options;
}

}  // namespace velmoria::hosttest
