/*
 * Opens private D-Bus connections and makes blocking calls over them, to ask whether a name is
 * owned and to take logind inhibitor locks. Failures are logged at debug and come back as a null
 * connection, false or an unheld lock, so callers test the result instead of catching errors. A
 * lock is a file descriptor of its own and does not depend on the connection it was asked for
 * over.
 */
#include "VelmoriaPlatform/Power/DBusLink.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <utility>

#include "VelmoriaPlatform/Power/PowerLog.h"

namespace velmoria::platform {
namespace {

// Calls fail rather than hang the caller on a stuck service.
// Takes the error's message and frees it.
std::string messageOf(GError* error) {
  // A null error is allowed: takeInhibitor gets here with none when the reply carried no
  // descriptor list.
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

// Closes before dropping the reference, because other holders of a reference would otherwise keep
// the connection open. The unique_ptr does not call this for null.
void DBusConnectionClose::operator()(GDBusConnection* connection) const {
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

DBusConnection openBus(DBusBusKind kind, const std::string& address) {
  GError* error = nullptr;
  std::string target = address;
  if (target.empty()) {
    gchar* standard = g_dbus_address_get_for_bus_sync(
        kind == DBusBusKind::system ? G_BUS_TYPE_SYSTEM : G_BUS_TYPE_SESSION, nullptr, &error);
    if (standard == nullptr) {
      powerLog().debug("No " + std::string(kind == DBusBusKind::system ? "system" : "session") +
                       " bus: " + messageOf(error));
      return nullptr;
    }
    target = standard;
    g_free(standard);
  }
  // The message bus flag makes GLib introduce the connection to the bus and get it a unique name,
  // without which the bus would not route its calls.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      target.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    powerLog().debug("Cannot connect to " + target + ": " + messageOf(error));
    return nullptr;
  }
  // A private connection must not end the process when the bus goes away.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return DBusConnection(connection);
}

bool busNameHasOwner(GDBusConnection* connection, const char* name) {
  GError* error = nullptr;
  // The expected reply type turns an answer of another shape into an error, so the unpacking below
  // meets a single boolean.
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, kDBusCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    powerLog().debug(std::string("Cannot ask the bus for ") + name + ": " + messageOf(error));
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

InhibitorLock& InhibitorLock::operator=(InhibitorLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given back before the other's descriptor is taken over; overwriting
    // fd_ would leave the old one open and its inhibition in force.
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void InhibitorLock::release() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second release, or the destructor after a release, do nothing.
  // Descriptor 0 counts as held.
  fd_ = -1;
}

InhibitorLock takeInhibitor(GDBusConnection* connection, const InhibitRequest& request) {
  GError* error = nullptr;
  GUnixFDList* descriptors = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
      "Inhibit",
      g_variant_new("(ssss)", request.what, request.who.c_str(), request.why.c_str(), request.mode),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kDBusCallTimeoutMs, nullptr, &descriptors,
      nullptr, &error);
  if (reply == nullptr) {
    powerLog().debug(std::string("logind gave no ") + request.what + " inhibitor: " + messageOf(error));
    return InhibitorLock();
  }
  // The reply holds an index into the descriptor list sent beside it, not a descriptor: 0 means
  // the list's first entry.
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  int fd = -1;
  if (descriptors != nullptr) {
    fd = g_unix_fd_list_get(descriptors, index, &error);  // a duplicate of our own
    // Frees the list together with its own copy of the descriptor. Ours is then the one left in
    // this process, so closing it gives the lock back.
    g_object_unref(descriptors);
  }
  if (fd < 0) {
    powerLog().debug(std::string("logind's ") + request.what +
                     " inhibitor came without a descriptor: " + messageOf(error));
    return InhibitorLock();
  }
  return InhibitorLock(fd);
}

}  // namespace velmoria::platform
