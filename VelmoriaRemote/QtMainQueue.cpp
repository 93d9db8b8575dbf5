#include "VelmoriaRemote/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

#include "VelmoriaPlatform/Dispatch/QueueBoundary.h"

namespace velmoria {

QtMainQueue::QtMainQueue(std::string label) : label_(std::move(label)) {}

void QtMainQueue::post(std::function<void()> work) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !work) return;
  // A queued call on the application object runs in its thread's loop; an
  // exception must not unwind through Qt's event loop.
  QMetaObject::invokeMethod(
      application, [label = label_, work = std::move(work)] { platform::runAtQueueBoundary(label, work); },
      Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const {
  QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace velmoria
