#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/tests/display/support/FakeAttemptSession.h"
#include "VelmoriaMirrorViewer/tests/display/support/FakeInputSurface.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

namespace velmoria::displaytest {

// A controller on a test main loop with hand-driven timers and a fake input
// view; what it transmits is written down as text ("+4" a press of key 4,
// "-4" its release, other events by kind).
//
// Attempts begun by the controller itself (a connect, a reconnect) reach a
// real host through real sessions, until the rig begins one of its own:
// from then on every attempt is made with a fake session, which the rig
// drives as the session's reports would, each report run on the main loop
// as the controller receives it.
struct DisplayRig {
  explicit DisplayRig(MirrorDisplay::Parameters parameters = {});
  ~DisplayRig();

  // A new attempt by an invitation's values, its picture not up yet.
  void beginAttempt();
  // A new attempt to `pair`, its picture not up yet.
  void beginPair(const MirrorDevicePair& pair);
  // A new attempt whose picture is up: connected, in control unless the mode
  // or the host says otherwise.
  void connect();
  // The same to `pair`.
  void connectPair(const MirrorDevicePair& pair);
  // The current attempt's transport connected, the picture has a size and
  // is shown.
  void showPicture(MirrorContentSize size = {320, 240});

  // The current attempt's session reports, as the controller hears them.
  void transportConnected();
  void contentSize(MirrorContentSize size);
  void readiness(bool ready);
  void control(bool granted);
  void volume(const MirrorVolumeMessage& message);
  void clipboardCapability(ViewerClipboardSession::HostCapability capability);
  void displays(const MirrorDisplayList& list);
  // The current attempt's fake session.
  FakeAttemptSession& session();
  // Whether the screen deadline runs.
  bool screenDeadlineRunning() const { return timers->pendingCount() > 0; }

  // The input view's part of a key stroke: held keys first, then the path.
  void press(std::uint16_t code);
  void release(std::uint16_t code);
  std::vector<std::string> takeSent() { return std::exchange(sent, {}); }

  std::shared_ptr<platform::TestMainLoop> loop = std::make_shared<platform::TestMainLoop>();
  std::shared_ptr<platform::ManualMainTimers> timers = std::make_shared<platform::ManualMainTimers>();
  std::shared_ptr<FakeInputSurface> input = std::make_shared<FakeInputSurface>();
  std::shared_ptr<MirrorDisplay> display;
  std::vector<std::string> sent;
  // The role at the moment of each transmitted event.
  std::vector<MirrorDisplay::Role> sentInRole;
  // Every fake session made, in order.
  std::vector<std::shared_ptr<FakeAttemptSession>> sessions;

 private:
  // Runs one report of the current session and what it posted.
  void reported(const std::function<void(const MirrorViewerSession::Callbacks& report)>& report);

  bool fakeSessions_ = false;
  std::shared_ptr<platform::DispatchQueue> sessionQueue_;
  std::shared_ptr<platform::DispatchQueue> clipboardQueue_;
};

std::string describe(const MirrorInputEvent& event);

}  // namespace velmoria::displaytest
