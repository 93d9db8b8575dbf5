#include "VelmoriaRemote/App/TrayAvailability.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "VelmoriaRemote/App/AppLog.h"

namespace velmoria {

TrayAvailability::TrayAvailability(std::function<bool()> probe, QObject* parent)
    : QObject(parent),
      probe_(probe ? std::move(probe) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      available_(probe_()) {
  // The xcb platform's signal for a tray selection owner that came or went;
  // other platforms have none, and the connection then simply fails.
  if (QObject* native = QGuiApplication::platformNativeInterface()) {
    if (native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0)
      connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(recheck()));
  }
  // The session bus tells of a StatusNotifier watcher coming and going
  // without being asked; nothing here waits on it.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    watcher_ = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayAvailability::recheck);
  }
  appLog().info(available_ ? "The desktop has a tray" : "The desktop has no tray");
}

TrayAvailability::~TrayAvailability() = default;

void TrayAvailability::recheck() {
  const bool available = probe_();
  if (available == available_) return;
  available_ = available;
  appLog().info(available_ ? "A tray came up on the desktop" : "The desktop's tray went away");
  emit changed(available_);
}

}  // namespace velmoria
