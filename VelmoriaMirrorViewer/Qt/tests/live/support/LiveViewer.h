#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria::platform {
class DispatchQueue;
class ManualMainTimers;
class MainQueue;
}  // namespace velmoria::platform

namespace velmoria {
class MirrorMacInputView;
}

namespace velmoria::livetest {

// The viewer's side of an end-to-end test, in the test's Qt application: a
// display controller made with the Qt input view, its work posted into Qt's
// event loop, its sessions on queues of the rig's (waited for at the end);
// only its main-thread timers are moved by hand. The owner puts the input
// view in a window (MirrorDisplayView) and closes that window before the
// rig goes.
class LiveViewer {
 public:
  LiveViewer();
  ~LiveViewer();
  LiveViewer(const LiveViewer&) = delete;
  LiveViewer& operator=(const LiveViewer&) = delete;

  // Runs Qt's event loop until `done`, for at most `timeout`.
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Connected, with no display switch pending.
  bool waitForPicture();

  // The input view as the window shows it (picture and black bands).
  QImage grab() const;
  // Where the picture is, in the input view.
  QRect contentRect() const;

  std::shared_ptr<platform::MainQueue> mainQueue;
  std::shared_ptr<platform::ManualMainTimers> timers;
  std::shared_ptr<MirrorMacInputView> input;
  std::shared_ptr<MirrorDisplay> display;

 private:
  std::shared_ptr<platform::DispatchQueue> sessionQueue_;
  std::shared_ptr<platform::DispatchQueue> clipboardQueue_;
};

// The share of points of `host` (a grab of the host's screen) whose colour
// the viewer's picture shows within `tolerance` in every channel, the
// picture being `viewer`'s `content` rectangle scaled to `host`'s size.
// Points are sampled on an 8-pixel grid.
double pictureMatch(const QImage& viewer, const QRect& content, const QImage& host, int tolerance = 40);

// Saves `image` as `name`.png in the build tree's artefacts folder.
void keepArtefact(const QImage& image, const QString& name);

}  // namespace velmoria::livetest
