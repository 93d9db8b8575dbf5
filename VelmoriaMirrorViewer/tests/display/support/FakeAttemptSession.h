#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "VelmoriaMirrorViewer/Session/MirrorAttemptSession.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"

namespace velmoria::displaytest {

// A session that reaches no host: it keeps the parameters the controller
// made it with, writes down what the controller asks of it, and reports
// only what the test tells it to, through the callbacks and the layer it
// was made with, as a session that reached a host would. Its clipboard
// session is a real one that never attaches.
class FakeAttemptSession : public MirrorAttemptSession {
 public:
  using Sent = std::function<void(const MirrorInputEvent& event)>;

  FakeAttemptSession(MirrorViewerSession::Parameters parameters, Sent sent);
  ~FakeAttemptSession() override;

  void start() override { started = true; }
  void sendInput(MirrorInputEvent event) override;
  void takeControl() override { ++controlRequests; }
  void requestVolume(MirrorVolumeAction action, std::uint32_t id) override;
  void stop() override;
  void unpair() override;
  void requestClose(std::function<void(bool stopped)> completion) override;
  const std::shared_ptr<ViewerClipboardSession>& clipboard() const override { return clipboard_; }

  // The session's reports (on the test's thread, standing in for the
  // session's queue).
  const MirrorViewerSession::Callbacks& report() const { return parameters_.callbacks; }
  // The picture reached the screen, or the layer was flushed.
  void pictureShown();
  void pictureLost();

  const MirrorViewerSession::Parameters& parameters() const { return parameters_; }

  bool started = false;
  bool stopped = false;
  bool unpaired = false;
  int controlRequests = 0;
  std::vector<std::pair<MirrorVolumeAction, std::uint32_t>> volumeRequests;
  std::vector<std::function<void(bool stopped)>> closeRequests;

 private:
  const MirrorViewerSession::Parameters parameters_;
  const Sent sent_;
  const std::shared_ptr<ViewerClipboardSession> clipboard_;
};

}  // namespace velmoria::displaytest
