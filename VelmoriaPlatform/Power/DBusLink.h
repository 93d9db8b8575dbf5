#pragma once

// Internal to the Power layer: private D-Bus connections and the logind
// inhibitor locks taken over them.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmoria::platform {

struct DBusConnectionClose {
  void operator()(GDBusConnection* connection) const;
};
// A private connection of ours (never the process-wide shared one), closed
// when it goes.
using DBusConnection = std::unique_ptr<GDBusConnection, DBusConnectionClose>;

enum class DBusBusKind { system, session };

// How long a call to logind or the screen saver may take before it counts as
// unanswered.
inline constexpr int kDBusCallTimeoutMs = 3000;

// Connects to `address`, or to the standard bus of `kind` when it is empty;
// none (logged at debug) when no bus answers.
DBusConnection openBus(DBusBusKind kind, const std::string& address);

// Whether `name` has an owner on the bus; false when the bus does not answer.
bool busNameHasOwner(GDBusConnection* connection, const char* name);

// A logind inhibitor lock: the descriptor logind handed out. Closing it (when
// the lock goes, or by release) gives the lock back.
class InhibitorLock {
 public:
  InhibitorLock() = default;
  explicit InhibitorLock(int fd) : fd_(fd) {}
  ~InhibitorLock() { release(); }
  InhibitorLock(InhibitorLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InhibitorLock& operator=(InhibitorLock&& other) noexcept;
  InhibitorLock(const InhibitorLock&) = delete;
  InhibitorLock& operator=(const InhibitorLock&) = delete;

  bool isHeld() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

struct InhibitRequest {
  const char* what;  // "sleep", "sleep:idle", ...
  std::string who;
  std::string why;
  const char* mode;  // "delay" or "block"
};

// org.freedesktop.login1.Manager.Inhibit; an unheld lock (logged at debug)
// when logind is missing or refuses.
InhibitorLock takeInhibitor(GDBusConnection* connection, const InhibitRequest& request);

}  // namespace velmoria::platform
