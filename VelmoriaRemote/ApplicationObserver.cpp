/*
 * Ties a Qt signal connection to the life of a move-only object. The two factories connect a
 * handler to the application; the destructor and move assignment both end the observation through
 * cancel. Without a fitting application or a handler the factories return an empty observer, for
 * which cancel does nothing.
 */
#include "VelmoriaRemote/ApplicationObserver.h"

#include <QGuiApplication>

#include <utility>

namespace velmoria {

ApplicationObserver ApplicationObserver::becameActive(std::function<void()> handler) {
  // The cast also gives null for an application without a GUI, which has no such state signal.
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr || !handler) return {};
  // Qt reports each change of state once.
  return ApplicationObserver(QObject::connect(application, &QGuiApplication::applicationStateChanged,
                                              application,
                                              [handler = std::move(handler)](Qt::ApplicationState state) {
                                                if (state == Qt::ApplicationActive) handler();
                                              }));
}

ApplicationObserver ApplicationObserver::willTerminate(std::function<void()> handler) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || !handler) return {};
  // With the application as context, the connection also ends when the application is destroyed.
  return ApplicationObserver(QObject::connect(application, &QCoreApplication::aboutToQuit, application,
                                              [handler = std::move(handler)] { handler(); }));
}

ApplicationObserver::~ApplicationObserver() {
  cancel();
}

// The source is left with an empty connection, so its destructor does not end the observation that
// moved here.
ApplicationObserver::ApplicationObserver(ApplicationObserver&& other) noexcept
    : connection_(std::exchange(other.connection_, QMetaObject::Connection())) {}

ApplicationObserver& ApplicationObserver::operator=(ApplicationObserver&& other) noexcept {
  if (this != &other) {
    // The observation held so far ends before the new one takes its place.
    cancel();
    connection_ = std::exchange(other.connection_, QMetaObject::Connection());
  }
  return *this;
}

void ApplicationObserver::cancel() {
  if (connection_) QObject::disconnect(connection_);
  connection_ = QMetaObject::Connection();
}

}  // namespace velmoria
