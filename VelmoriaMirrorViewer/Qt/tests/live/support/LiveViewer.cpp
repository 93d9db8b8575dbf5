/*
 * Drives the viewer half of a live test and measures its picture against the host's screen. The
 * constructor wires a display to an input view, hand-moved timers and two worker queues, with
 * main-thread work posted into Qt's event loop. Tests wait by running that loop, then pass a grab
 * and the content rectangle to the comparison. Teardown closes the display before it drains the
 * queues.
 */
#include "VelmoriaMirrorViewer/Qt/tests/live/support/LiveViewer.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QThread>

#include <cstdlib>
#include <thread>

#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/TestSupport/Artefacts.h"

namespace velmoria::livetest {

namespace {

// The main thread as Qt's event loop runs it.
class QtEventLoopQueue final : public platform::MainQueue {
 public:
  void post(std::function<void()> work) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
  }
  bool isMainThread() const override {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
  }
};

// Lets go of `queue` once every other holder (a session winding down, a
// connection finishing its cancelled reads) has, so that its thread is
// joined here rather than at the program's exit; gives up after a few
// seconds.
void releaseQueue(std::shared_ptr<platform::DispatchQueue>& queue) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (queue && queue.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    // An empty task run synchronously waits behind work already queued, and processing events then
    // runs what that work posted to the main thread. Either may hold a reference to the queue, so
    // both are repeated. A null queue skips the loop.
    queue->sync([] {});
    QCoreApplication::processEvents();
    std::this_thread::yield();
  }
  queue.reset();
}

}  // namespace

LiveViewer::LiveViewer()
    : mainQueue(std::make_shared<QtEventLoopQueue>()),
      timers(std::make_shared<platform::ManualMainTimers>()),
      input(MirrorMacInputView::create()),
      sessionQueue_(platform::DispatchQueue::create("mirror.viewer")),
      clipboardQueue_(platform::DispatchQueue::create("mirror.viewer.clipboard")) {
  // Installed before the display is created, so that a lookup of the current main queue during
  // creation finds this one.
  platform::MainQueue::setCurrent(mainQueue);
  MirrorDisplay::Parameters parameters;
  parameters.input = input;
  parameters.timers = timers;
  parameters.mainQueue = mainQueue;
  parameters.sessionSettings.queue = sessionQueue_;
  parameters.sessionSettings.clipboardQueue = clipboardQueue_;
  display = MirrorDisplay::create(std::move(parameters));
}

LiveViewer::~LiveViewer() {
  display->closeFromScreen();
  display.reset();
  input.reset();
  QCoreApplication::processEvents();
  releaseQueue(sessionQueue_);
  releaseQueue(clipboardQueue_);
  QCoreApplication::processEvents();
  // Comes last because work drained above may still post to the main queue.
  platform::MainQueue::setCurrent(nullptr);
}

bool LiveViewer::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}

bool LiveViewer::waitForPicture() {
  return waitFor([&] {
    return *display->state() == MirrorDisplay::State::connected && !display->switching()->has_value();
  });
}

QImage LiveViewer::grab() const {
  return input->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRect LiveViewer::contentRect() const {
  return input->contentRect().toRect();
}

double pictureMatch(const QImage& viewer, const QRect& content, const QImage& host, int tolerance) {
  // Missing input scores 0, so a failed grab can't pass as a match.
  if (viewer.isNull() || host.isNull() || content.isEmpty()) return 0;
  int matched = 0, total = 0;
  for (int y = 4; y < host.height(); y += 8) {
    for (int x = 4; x < host.width(); x += 8) {
      // Multiplying before dividing keeps the integer scaling from collapsing to 0. With a
      // 1280-wide host and content 640 wide at x 0, host x 100 lands on viewer x 50.
      const int vx = content.x() + x * content.width() / host.width();
      const int vy = content.y() + y * content.height() / host.height();
      // Points outside the grab are left out of the total, so they don't lower the share.
      if (!viewer.rect().contains(vx, vy)) continue;
      const QColor a = viewer.pixelColor(vx, vy), b = host.pixelColor(x, y);
      ++total;
      if (std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
          std::abs(a.blue() - b.blue()) <= tolerance) {
        ++matched;
      }
    }
  }
  // A host image under 5 pixels in either direction has no sample points and scores 0.
  return total == 0 ? 0 : static_cast<double>(matched) / total;
}

void keepArtefact(const QImage& image, const QString& name) {
  const QString folder = QString::fromStdString(testsupport::artefactsFolder());
  QDir().mkpath(folder);
  image.save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
}

}  // namespace velmoria::livetest
