#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QDBusServiceWatcher;

namespace velmoria {

// Whether the desktop has a tray host now, followed as hosts come and go:
// an XEmbed tray (its selection owner, looked for every few seconds) or a
// StatusNotifier watcher on the session bus (the bus tells when its name
// changes owner). Qt decides each time whether a tray icon
// could show (QSystemTrayIcon::isSystemTrayAvailable). Main thread only.
class TrayAvailability : public QObject {
  Q_OBJECT

 public:
  // `probe` answers whether a tray host is there now;
  // QSystemTrayIcon::isSystemTrayAvailable when empty.
  explicit TrayAvailability(std::function<bool()> probe = {}, QObject* parent = nullptr);
  ~TrayAvailability() override;

  bool isAvailable() const { return available_; }

  static constexpr std::chrono::seconds pollInterval{3};

 public slots:
  // Asks again; signals a change.
  void recheck();

 signals:
  void changed(bool available);

 private:
  std::function<bool()> probe_;
  bool available_;
  QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace velmoria
