#include "VelmoriaRemote/App/TrayAvailability.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>
#include <QTimer>

#include "VelmoriaRemote/App/AppLog.h"

namespace velmoria {

TrayAvailability::TrayAvailability(std::function<bool()> probe, QObject* parent)
    : QObject(parent),
      probe_(probe ? std::move(probe) : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      available_(probe_()) {
  // The session bus tells of a StatusNotifier watcher coming and going
  // without being asked; nothing here waits on it.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    watcher_ = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayAvailability::recheck);
  }
  // An XEmbed tray is looked for every few seconds: asking the X server who
  // owns the tray selection is cheap, and Qt tells nobody outside itself
  // when that owner changes.
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, &TrayAvailability::recheck);
  poll->start(pollInterval);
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
