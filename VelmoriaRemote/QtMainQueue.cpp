#include "VelmoriaRemote/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>

namespace velmoria {

void QtMainQueue::post(std::function<void()> work) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !work) return;
  // A queued call on the application object runs in its thread's loop.
  QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

bool QtMainQueue::isMainThread() const {
  QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace velmoria
