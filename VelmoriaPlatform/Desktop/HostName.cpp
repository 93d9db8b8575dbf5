/*
 * Asks hostnamed for a single property over D-Bus and turns to the kernel when that yields
 * nothing. A failed step gives an empty optional instead of an exception, which is what lets one
 * source fall through to the next.
 */
#include "VelmoriaPlatform/Desktop/HostName.h"

#include <gio/gio.h>
#include <limits.h>
#include <unistd.h>

#include "VelmoriaPlatform/Desktop/DesktopLog.h"
#include "VelmoriaPlatform/Power/DBusLink.h"

namespace velmoria::platform {
namespace {

// hostnamed is started on demand and may take a moment to answer the first
// call.
constexpr int kCallTimeoutMs = 2000;

std::optional<std::string> prettyHostName(const std::string& systemBus) {
  DBusConnection bus = openBus(DBusBusKind::system, systemBus);
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.hostname1", "/org/freedesktop/hostname1", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.hostname1", "PrettyHostname"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    desktopLog().debug(std::string("hostnamed gave no pretty host name: ") + error->message);
    g_clear_error(&error);
    return std::nullopt;
  }
  // The property arrives as a variant inside a one-element tuple. Unpacking it gives a new
  // reference, so `value` and `reply` are each released below.
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> name;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    const gchar* text = g_variant_get_string(value, nullptr);
    // An empty string counts as no name, so the kernel's name gets its turn. The assignment copies
    // the text, which belongs to `value`, before that is released.
    if (text != nullptr && text[0] != '\0') name = text;
  }
  g_variant_unref(value);
  g_variant_unref(reply);
  return name;
}

std::optional<std::string> kernelHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so even a truncated name is terminated.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::string> localHostName(const std::string& systemBus) {
  if (auto pretty = prettyHostName(systemBus)) return pretty;
  return kernelHostName();
}

}  // namespace velmoria::platform
