/*
 * Starts a throwaway session bus and, when asked, a gnome-keyring-daemon on it, and locks or
 * unlocks that daemon's login keyring by direct D-Bus calls. The order in start() matters: the
 * folder holds the bus socket, and the daemon needs the bus address. Each lock, unlock or name
 * check opens its own connection and drops it on return. Failures come back as false or null with
 * the reason written through whyNot, which must therefore not be null. When start() fails midway,
 * destroying the half-built object ends what was started and removes the folder.
 */
#include "VelmoriaPlatform/Keychain/tests/support/PrivateKeyring.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace velmoria::platform::testing {

namespace {

constexpr const char* secretsName = "org.freedesktop.secrets";
constexpr const char* secretsPath = "/org/freedesktop/secrets";
constexpr const char* loginPath = "/org/freedesktop/secrets/collection/login";

// Releases the connection on every early return. Pass it by reference: a copy would drop the same
// reference twice.
struct BusConnection {
  GDBusConnection* connection = nullptr;
  ~BusConnection() {
    if (connection != nullptr) g_object_unref(connection);
  }
};

// A connection of its own to the bus at `address`, apart from the
// process's session bus.
bool connectTo(const std::string& address, BusConnection& bus, std::string* whyNot) {
  GError* error = nullptr;
  // The message bus flag makes GLib send the Hello call that a bus requires before it routes other
  // messages.
  bus.connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus.connection == nullptr) {
    *whyNot = std::string("no connection to ") + address + ": " + (error ? error->message : "no reason");
    g_clear_error(&error);
    return false;
  }
  return true;
}

// Calls a method; the reply, or none with the reason.
GVariant* call(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
               const char* method, GVariant* parameters, const char* replyType, std::string* whyNot) {
  GError* error = nullptr;
  // A floating `parameters` is consumed here, while the reply belongs to the caller. A reply of
  // another type than replyType counts as an error, as does waiting over 10000 ms.
  GVariant* reply =
      g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters,
                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    *whyNot = std::string(method) + " failed: " + (error ? error->message : "no reason");
    g_clear_error(&error);
  }
  return reply;
}

// A failed connection or call counts as not owned, so a caller that polls simply tries again.
bool hasOwner(const std::string& address, const char* name) {
  BusConnection bus;
  std::string ignored;
  if (!connectTo(address, bus, &ignored)) return false;
  GVariant* reply = call(bus.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), "(b)", &ignored);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

template <typename Condition>
bool waitUntil(Condition condition) {
  // 200 rounds of 50 ms give about 10 seconds, plus the time the condition takes; the check after
  // the loop covers the last sleep.
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

}  // namespace

bool lockLoginKeyring(const std::string& busAddress, std::string* whyNot) {
  BusConnection bus;
  if (!connectTo(busAddress, bus, whyNot)) return false;
  const char* paths[] = {loginPath};
  GVariant* reply = call(bus.connection, secretsName, secretsPath, "org.freedesktop.Secret.Service", "Lock",
                         g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)", whyNot);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool unlockLoginKeyring(const LoginKeyring& keyring, std::string* whyNot) {
  BusConnection bus;
  if (!connectTo(keyring.busAddress, bus, whyNot)) return false;
  // The password travels in a plain session of this connection.
  GVariant* opened =
      call(bus.connection, secretsName, secretsPath, "org.freedesktop.Secret.Service", "OpenSession",
           g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)", whyNot);
  if (opened == nullptr) return false;
  GVariant* output = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &output, &session);
  // `&o` only borrows the path from `opened`, so it is copied before the unref; `v` yields a
  // reference of its own, released separately.
  const std::string sessionPath = session;
  g_variant_unref(output);
  g_variant_unref(opened);

  // A plain session has no cipher parameters, hence the empty first array. The second holds the
  // password without a terminating NUL: 24 bytes for PrivateKeyring::password.
  GVariant* secret = g_variant_new(
      "(o@ay@ays)", sessionPath.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, keyring.password.data(), keyring.password.size(), 1),
      "text/plain");
  GVariant* reply = call(
      bus.connection, secretsName, secretsPath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
      "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", loginPath, secret), "()", whyNot);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::unique_ptr<PrivateKeyring> PrivateKeyring::start(Kind kind, std::string* whyNot) {
  for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"}) {
    if (!testsupport::onPath(tool)) {
      *whyNot = std::string(tool) + " is not installed";
      return nullptr;
    }
  }
  std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring);
  std::string pattern = "/tmp/velmoria-keyring-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *whyNot = "no temporary folder";
    return nullptr;
  }
  // Set only once the folder exists, so after a failed mkdtemp the destructor has nothing to
  // remove.
  keyring->folder_ = pattern;
  std::filesystem::create_directories(keyring->folder_ / "run");
  ::chmod((keyring->folder_ / "run").c_str(), 0700);
  if (!keyring->startBus(whyNot)) return nullptr;
  if (kind == Kind::keyring && !keyring->startDaemon(whyNot)) return nullptr;
  return keyring;
}

// Popping from the back ends the daemon before its bus, and both before their folder is removed.
PrivateKeyring::~PrivateKeyring() {
  while (!processes_.empty()) processes_.pop_back();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

void PrivateKeyring::useForThisProcess() const {
  // GLib keeps its shared session bus connection once made, so a later change of address would not
  // move it.
  setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
}

// Without <servicedir>: a name nobody owns stays unowned, so no prompter
// and no second keyring start behind the test's back.
bool PrivateKeyring::startBus(std::string* whyNot) {
  const std::filesystem::path socket = folder_ / "bus";
  const std::filesystem::path config = folder_ / "bus.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // dbus-daemon reads it.
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << socket.string()
      << "</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  processes_.push_back(std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile"},
      -1, (folder_ / "bus.log").string()));
  if (!waitUntil([&] { return std::filesystem::exists(socket); })) {
    *whyNot = "the private session bus did not start";
    return false;
  }
  busAddress_ = "unix:path=" + socket.string();
  return true;
}

// The daemon keeps its keyrings and control socket in the folder, never in
// the test's home.
bool PrivateKeyring::startDaemon(std::string* whyNot) {
  const std::filesystem::path secret = folder_ / "password";
  // No newline is added, so the file holds exactly the password that unlock() sends later.
  std::ofstream(secret) << password;
  ::chmod(secret.c_str(), 0600);
  const std::filesystem::path home = folder_ / "home";
  std::filesystem::create_directories(home);
  // env changes the variables for the child alone. The password file's path arrives as $0, which
  // spares quoting it inside the script, and exec replaces the shell, so the process ended later
  // is the daemon itself.
  processes_.push_back(std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{
          "env", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
          "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "sh", "-c",
          "exec gnome-keyring-daemon --foreground --unlock --components=secrets <\"$0\"", secret.string()},
      -1, (folder_ / "keyring.log").string()));
  // A running process is not enough: calls can reach the daemon only once it owns the name.
  if (!waitUntil([&] { return hasOwner(busAddress_, secretsName); })) {
    *whyNot = "gnome-keyring-daemon did not take the Secret Service on the private bus";
    return false;
  }
  return true;
}

}  // namespace velmoria::platform::testing
