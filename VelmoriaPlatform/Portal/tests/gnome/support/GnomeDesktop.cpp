/*
 * Controls a headless GNOME desktop from the test process and reads back what a window on it
 * received. Environment variables name the desktop's bus, its Wayland display and a directory for
 * the consent dialog; reading an unset one throws, so skipReason() has to be asked first. Layout
 * and monitor changes go to mutter over a D-Bus connection opened for each operation, while
 * consent passes through two small files. WaylandProbe runs the client as a child process and
 * parses its log afresh on each query, so the log file is the only channel between them.
 */
#include "GnomeDesktop.h"

#include <gio/gio.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmoria::platform::testing {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is unset");
  return value;
}

// A connection to the desktop's bus, closed with the object.
struct DesktopBus {
  GDBusConnection* connection = nullptr;
  DesktopBus() {
    // Errors are not kept: a failed connection leaves a null pointer, which call() turns into an
    // absent reply. The message bus flag makes GLib register with the bus, without which calls by
    // bus name would not be routed.
    connection = g_dbus_connection_new_for_address_sync(
        GnomeDesktop::bus().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~DesktopBus() {
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }
  DesktopBus(const DesktopBus&) = delete;
  DesktopBus& operator=(const DesktopBus&) = delete;

  // The reply, or none; `parameters` is consumed.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* parameters) const {
    if (connection == nullptr) {
      // Parameters arrive with a floating reference that a real call would take over. Sinking and
      // then releasing it frees them here, so callers need not care whether the bus was reached.
      if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    // An error reply, an unknown name and a timeout of five seconds all give null. A reply that
    // does come belongs to the caller.
    return g_dbus_connection_call_sync(connection, name, path, interface, method, parameters, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }
};

// For calls whose answer matters only as a yes or no; it takes over the reply and releases it.
bool succeeded(GVariant* reply) {
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

constexpr const char* mutterDisplayConfig = "org.gnome.Mutter.DisplayConfig";

// Applies the current monitor turned by `transform` (0 upright, 1 a quarter)
// for this session only.
bool applyTransform(const DesktopBus& bus, std::uint32_t transform) {
  // The serial in this reply identifies the configuration, and mutter refuses a change that
  // carries an outdated one. That is why each transform reads the state anew.
  GVariant* state = bus.call(mutterDisplayConfig, "/org/gnome/Mutter/DisplayConfig", mutterDisplayConfig,
                             "GetCurrentState", nullptr);
  if (state == nullptr) return false;
  guint32 serial = 0;
  GVariant* monitors = nullptr;
  // The null arguments skip the logical monitors and the properties; only the serial and the
  // physical monitors are unpacked.
  g_variant_get(state, "(u@a((ssss)a(siiddada{sv})a{sv})@a(iiduba(ssss)a{sv})@a{sv})", &serial, &monitors,
                nullptr, nullptr);
  std::string connector;
  std::string mode;
  if (g_variant_n_children(monitors) > 0) {
    // Only the first monitor is looked at, and the configuration applied below names it alone.
    GVariant* monitor = g_variant_get_child_value(monitors, 0);
    const gchar* name = nullptr;
    GVariant* modes = nullptr;
    // The ampersand borrows the string from `monitor` instead of copying it, so the connector is
    // copied before that variant is released.
    g_variant_get(monitor, "((&ssss)@a(siiddada{sv})@a{sv})", &name, nullptr, nullptr, nullptr, &modes,
                  nullptr);
    connector = name;
    GVariantIter iter;
    g_variant_iter_init(&iter, modes);
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(&siidd@ad@a{sv})", &id, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &properties)) {
      gboolean current = FALSE;
      // Of the modes listed, the one flagged as current is kept, so that only the rotation
      // changes. The flag may be absent from the others, and the lookup then fails.
      if (g_variant_lookup(properties, "is-current", "b", &current) && current) mode = id;
      g_variant_unref(properties);
    }
    g_variant_unref(modes);
    g_variant_unref(monitor);
  }
  g_variant_unref(monitors);
  g_variant_unref(state);
  // Without a monitor or a current mode there is nothing to apply. The properties builder is set
  // up only after this return, so it needs no clearing here.
  if (connector.empty() || mode.empty()) return false;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  // One logical monitor at the origin, with scale 1.0, the wanted transform and the primary flag,
  // made of the one connector in its current mode.
  GVariant* logical = g_variant_new_parsed("[(0, 0, 1.0, %u, true, [(%s, %s, @a{sv} {})])]", transform,
                                           connector.c_str(), mode.c_str());
  // The 1 is mutter's temporary method, which does not store the configuration. The call also
  // consumes `logical` and the builder of empty properties.
  return succeeded(bus.call(mutterDisplayConfig, "/org/gnome/Mutter/DisplayConfig", mutterDisplayConfig,
                            "ApplyMonitorsConfig",
                            g_variant_new("(uu@a(iiduba(ssa{sv}))a{sv})", serial, 1u, logical, &properties)));
}

}  // namespace

std::string GnomeDesktop::skipReason() {
  // Tests only that the variables are set, not that the desktop answers; the first one missing is
  // named in the reason.
  for (const char* name :
       {"VELMORIA_TEST_GNOME_BUS", "VELMORIA_TEST_GNOME_WAYLAND_DISPLAY", "VELMORIA_TEST_GNOME_CONSENT"}) {
    if (std::getenv(name) == nullptr)
      return std::string("no headless GNOME desktop (") + name +
             " is unset): run the test under scripts/with-test-services";
  }
  return {};
}

std::string GnomeDesktop::bus() {
  return variable("VELMORIA_TEST_GNOME_BUS");
}

std::string GnomeDesktop::waylandDisplay() {
  return variable("VELMORIA_TEST_GNOME_WAYLAND_DISPLAY");
}

void GnomeDesktop::answer(Consent consent) {
  const char* word = consent == Consent::allowControl ? "control"
                     : consent == Consent::viewOnly   ? "view"
                                                      : "decline";
  // Truncating replaces the earlier word, so the file holds one answer, the latest.
  std::ofstream(variable("VELMORIA_TEST_GNOME_CONSENT") + "/answer", std::ios::trunc) << word << "\n";
}

int GnomeDesktop::questionsAsked() {
  // One line for each question. A file that does not exist yet cannot be opened and counts as 0.
  std::ifstream asked(variable("VELMORIA_TEST_GNOME_CONSENT") + "/asked");
  int lines = 0;
  for (std::string line; std::getline(asked, line);) ++lines;
  return lines;
}

bool GnomeDesktop::selectLayout(Layout layout) {
  constexpr const char* name = "org.gnome.Mutter.RemoteDesktop";
  constexpr const char* sessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
  // The mutter session belongs to this connection, so the same one has to stay open from
  // CreateSession to Stop.
  DesktopBus desktop;
  GVariant* created = desktop.call(name, "/org/gnome/Mutter/RemoteDesktop", name, "CreateSession", nullptr);
  if (created == nullptr) return false;
  const gchar* path = nullptr;
  g_variant_get(created, "(&o)", &path);
  // `path` points into the reply, so it is copied before the reply is released.
  const std::string session = path;
  g_variant_unref(created);
  bool typed = succeeded(desktop.call(name, session.c_str(), sessionInterface, "Start", nullptr));
  // After the first failed call `typed` stays false and later keys are not sent, yet Stop is still
  // called. The result is true only if Start and each key succeeded.
  const auto key = [&](int code, bool pressed) {
    typed = typed && succeeded(desktop.call(name, session.c_str(), sessionInterface, "NotifyKeyboardKeycode",
                                            g_variant_new("(ub)", static_cast<guint32>(code), pressed)));
  };
  // For `de`, Shift goes down before Caps Lock and up after it, four events in all; `us` sends the
  // two of Caps Lock alone.
  if (layout == Layout::de) key(KEY_LEFTSHIFT, true);
  key(KEY_CAPSLOCK, true);
  key(KEY_CAPSLOCK, false);
  if (layout == Layout::de) key(KEY_LEFTSHIFT, false);
  succeeded(desktop.call(name, session.c_str(), sessionInterface, "Stop", nullptr));
  return typed;
}

bool GnomeDesktop::turnMonitorAndBack() {
  DesktopBus desktop;
  // The turn back is tried only if the first turn was accepted.
  return applyTransform(desktop, 1) && applyTransform(desktop, 0);
}

WaylandProbe::WaylandProbe(const std::uint32_t (&colours)[4]) {
  // mkstemp fills in the X characters and creates the file, which reserves a unique name. The
  // descriptor is not needed, as the log is opened by name.
  char pattern[] = "/tmp/velmoria-probe-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd >= 0) ::close(fd);
  log_ = pattern;
  // Going through `env` sets the display for the child alone and leaves this process's environment
  // as it is.
  std::vector<std::string> argv = {"env", "WAYLAND_DISPLAY=" + GnomeDesktop::waylandDisplay(),
                                   VELMORIA_WAYLAND_PROBE};
  for (std::uint32_t colour : colours) {
    std::ostringstream hex;
    // Written without prefix or leading zeros: 0x0000ff becomes "ff", which the client reads back
    // as the same number in base 16.
    hex << std::hex << colour;
    argv.push_back(hex.str());
  }
  process_ = std::make_unique<testsupport::ChildProcess>(argv, -1, log_);
}

WaylandProbe::~WaylandProbe() {
  // The client is ended before its log is removed.
  process_.reset();
  ::unlink(log_.c_str());
}

std::vector<std::string> WaylandProbe::lines() const {
  std::vector<std::string> lines;
  std::ifstream log(log_);
  // Reads the whole log from the start each time, so results of successive calls only grow.
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

bool WaylandProbe::waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                           std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so lines already there succeed even with a
  // timeout of zero, and there is one more look after the last sleep.
  while (!done(lines())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<WaylandProbe::Key> WaylandProbe::keys() const {
  std::vector<Key> keys;
  for (const std::string& line : lines()) {
    std::istringstream words(line);
    std::string kind;
    Key key;
    int pressed = 0;
    std::string hex;
    // Other kinds of line and key lines with missing fields are skipped. "key 44 1 z 7a" gives
    // code 44, pressed, keysym "z" and text "z".
    if (!(words >> kind) || kind != "key" || !(words >> key.code >> pressed >> key.keysym >> hex)) continue;
    key.pressed = pressed != 0;
    if (hex != "-") {
      // Two digits make one byte: "c3a9" is read at 0 and 2 and gives the two bytes of "é". A
      // single digit left at the end is ignored.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        key.text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

std::optional<WaylandProbe::Point> WaylandProbe::lastPointer() const {
  std::optional<Point> last;
  for (const std::string& line : lines()) {
    std::istringstream words(line);
    std::string kind;
    Point point;
    // Later lines overwrite earlier ones. A pointer-leave does not clear the result, so the last
    // position survives the pointer leaving the window.
    if ((words >> kind) && (kind == "pointer-enter" || kind == "pointer-motion") &&
        (words >> point.x >> point.y))
      last = point;
  }
  return last;
}

}  // namespace velmoria::platform::testing
