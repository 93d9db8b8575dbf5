#pragma once

#include <memory>
#include <string>

#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/support/ManualDeadlines.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"
#include "VelmoriaMirrorViewer/tests/support/TestPresentationSink.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::sessiontest {

using namespace std::chrono_literals;
using viewertest::Recorder;

// The session's own delays in tests.
inline constexpr MirrorViewerSession::Seconds pairingGrace = 10s;
inline constexpr MirrorViewerSession::Seconds unpairLimit = 2s;

// A viewer session as its owner drives it, on queues the test holds: every
// callback is recorded, the pictures land in a test sink, and the session's
// own deadlines (pairing grace, unpair limit) and the clipboard's pass only
// when the test says so. The route's timeout stays real but short-lived
// tests never reach it.
class SessionProbe {
 public:
  using Route = std::variant<MirrorViewerSession::ValuesRoute, MirrorViewerSession::PairRoute>;

  // `adjust` may change the parameters (the recording callbacks among them)
  // before the session is made.
  explicit SessionProbe(Route route,
                        const std::function<void(MirrorViewerSession::Parameters&)>& adjust = nullptr);
  // Stops the session (unless the test dropped it) and waits until its
  // queues have wound down.
  ~SessionProbe();
  SessionProbe(const SessionProbe&) = delete;
  SessionProbe& operator=(const SessionProbe&) = delete;

  void start() { session->start(); }
  // Read on the session queue.
  MirrorViewerSession::State state();
  // Waits until every task handed to the session queue so far has run.
  void settle();

  // Every callback in order, as text: "connected true", "content 320x240",
  // "ended", ... The callbacks that end an attempt (connected false, ended,
  // busy, forgotten) add the state the session was in when it called them,
  // as in "busy (stopped)".
  Recorder<std::string> events;
  Recorder<MirrorDevicePair> paired;
  Recorder<MirrorMacAddresses> addresses;
  Recorder<MirrorDisplayList> displays;
  Recorder<MirrorVolumeMessage> volumes;
  Recorder<ViewerClipboardSession::HostCapability> capabilities;

  std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::create("mirror.viewer");
  std::shared_ptr<platform::DispatchQueue> clipboardQueue =
      platform::DispatchQueue::create("mirror.viewer.clipboard");
  std::shared_ptr<viewertest::TestPresentationSink> sink =
      std::make_shared<viewertest::TestPresentationSink>();
  viewertest::ManualDeadlines deadlines;
  viewertest::ManualDeadlines clipboardDeadlines;
  std::shared_ptr<MirrorViewerSession> session;
};

// Whether `events` holds `event`.
bool contains(const std::vector<std::string>& events, const std::string& event);

}  // namespace velmoria::sessiontest
