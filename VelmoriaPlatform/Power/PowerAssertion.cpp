/*
 * Holds off idle sleep through two independent D-Bus requests, a logind lock and a screen saver
 * inhibition. preventIdleSleep tries both and keeps what succeeded in Held; with neither it
 * returns null. The destructor first asks the screen saver to end its inhibition, and then the
 * members of Held close the session connection and the lock's descriptor.
 */
#include "VelmoriaPlatform/Power/PowerAssertion.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "VelmoriaPlatform/Power/DBusLink.h"

#include "VelmoriaPlatform/Power/PowerLog.h"

namespace velmoria::platform {
namespace {

constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

// Returns the number the screen saver gave for this inhibition, which UnInhibit needs later. It
// comes as an optional so that a cookie of 0 still counts as success.
std::optional<std::uint32_t> inhibitScreenSaver(GDBusConnection* session,
                                                const PowerAssertion::Options& options) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      session, kScreenSaver, kScreenSaverPath, kScreenSaver, "Inhibit",
      g_variant_new("(ss)", options.name.c_str(), options.reason.c_str()), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kDBusCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    powerLog().debug(std::string("No screen saver inhibition: ") + error->message);
    g_clear_error(&error);
    return std::nullopt;
  }
  guint32 cookie = 0;
  g_variant_get(reply, "(u)", &cookie);
  g_variant_unref(reply);
  return cookie;
}

}  // namespace

// What was obtained: lock may be unheld, and session and cookie are either both set or both empty.
struct PowerAssertion::Held {
  InhibitorLock lock;
  // The screen saver ties its inhibition to our connection, so it stays open.
  DBusConnection session;
  std::optional<std::uint32_t> cookie;
};

std::unique_ptr<PowerAssertion> PowerAssertion::preventIdleSleep(const Options& options) {
  InhibitorLock lock;
  // The system connection closes at the end of this block. The lock stays in force, since it hangs
  // on the descriptor and not on the connection.
  if (DBusConnection system = openBus(DBusBusKind::system, options.buses.system)) {
    lock = takeInhibitor(system.get(), InhibitRequest{"sleep:idle", options.name, options.reason, "block"});
  }
  DBusConnection session = openBus(DBusBusKind::session, options.buses.session);
  std::optional<std::uint32_t> cookie;
  if (session) cookie = inhibitScreenSaver(session.get(), options);
  // Without a cookie nothing is tied to the session connection, so it need not stay open.
  if (!cookie) session.reset();
  if (!lock.isHeld() && !cookie) {
    powerLog().debug("Nothing keeps the system awake");
    return nullptr;
  }
  return std::unique_ptr<PowerAssertion>(
      new PowerAssertion(std::make_unique<Held>(Held{std::move(lock), std::move(session), cookie})));
}

PowerAssertion::PowerAssertion(std::unique_ptr<Held> held) : held_(std::move(held)) {}

PowerAssertion::~PowerAssertion() {
  // Skipped when logind alone took the assertion. The call has to come before held_ is destroyed,
  // because it travels over the connection that made the inhibition.
  if (held_->session && held_->cookie) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(held_->session.get(), kScreenSaver, kScreenSaverPath, kScreenSaver,
                                    "UnInhibit", g_variant_new("(u)", *held_->cookie), nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kDBusCallTimeoutMs, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
    } else {
      // Closing our connection below ends the inhibition all the same.
      powerLog().debug(std::string("Screen saver UnInhibit failed: ") + error->message);
      g_clear_error(&error);
    }
  }
}

}  // namespace velmoria::platform
