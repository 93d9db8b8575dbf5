// GLib first: Qt's headers make "signals" a keyword, which GLib's use as a
// name.
#include <gio/gio.h>

#include "VelmoriaRemote/tests/e2e/support/AccessibleDesktop.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "VelmoriaRemote/tests/e2e/support/CommandRun.h"

namespace velmoria::apptest {

namespace {

// Both the file start() looks for and the program it launches, so a missing launcher is told at
// once instead of after the wait for an address.
constexpr const char* launcherPath = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
// Counts for a single call, and walk() makes several for an object it lists, so a program that
// stops answering can hold up a walk for much longer than this.
constexpr int callTimeoutMs = 3000;
// Deeper than any window of the application nests its widgets.
constexpr int deepest = 40;

// State bits of GetState's two words.
constexpr unsigned stateChecked = 4;
constexpr unsigned stateEnabled = 8;
constexpr unsigned stateShowing = 25;

// `words` is the array of 32-bit words from GetState, lowest bits first: bit 25 is word 0, mask 1
// << 25, and a bit 40 would be word 1, mask 1 << 8. A bit past the end of a short array reads as
// not set.
bool hasState(GVariant* words, unsigned bit) {
  gsize count = 0;
  const auto* values = static_cast<const guint32*>(g_variant_get_fixed_array(words, &count, sizeof(guint32)));
  return bit / 32 < count && (values[bit / 32] & (1U << (bit % 32))) != 0;
}

// One call on the accessibility bus; null on any error (a program that went,
// an object without the interface).
GVariant* call(GDBusConnection* connection, const std::string& bus, const std::string& path,
               const char* interface, const char* method, GVariant* parameters, const char* replyType) {
  // The call takes over a floating `parameters`, so callers pass g_variant_new() directly and
  // don't release it. The reply belongs to the caller, who must unref it. A reply of another type
  // than `replyType` is an error too, so a non-null reply can be unpacked with the matching format
  // unchecked.
  return g_dbus_connection_call_sync(connection, bus.c_str(), path.c_str(), interface, method, parameters,
                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
                                     nullptr, nullptr);
}

// The text between the first pair of single quotes: gdbus prints a string
// reply as "('text',)".
std::optional<std::string> quoted(const std::string& reply) {
  const std::size_t open = reply.find('\'');
  // Without an opening quote `close` becomes npos as well, so the one test below covers both
  // missing quotes. "('unix:path=/tmp/a',)" gives unix:path=/tmp/a.
  const std::size_t close = open == std::string::npos ? open : reply.find('\'', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return reply.substr(open + 1, close - open - 1);
}

}  // namespace

// Returns null with `whyNot` filled in when the desktop can't be read, which the tests turn into a
// skip. Call it before starting the programs to be read, since connect() turns accessibility on
// for those that start later.
std::unique_ptr<AccessibleDesktop> AccessibleDesktop::start(const AppComputer& computer,
                                                            std::string* whyNot) {
  if (!std::filesystem::exists(launcherPath)) {
    *whyNot = "no accessibility bus (at-spi2-core is not installed)";
    return nullptr;
  }
  std::unique_ptr<AccessibleDesktop> desktop(new AccessibleDesktop(
      // Its settings live in memory: the computer has no settings store.
      computer, computer.launch({"env", "GSETTINGS_BACKEND=memory", launcherPath, "--launch-immediately"},
                                "accessibility-bus")));
  // On failure `desktop` is destroyed here, which also ends the launcher that was just started.
  if (!desktop->connect(whyNot)) return nullptr;
  return desktop;
}

// The connection is closed while its bus still runs, and the launcher goes after it. After a
// failed connect() there is no connection, only the launcher to end.
AccessibleDesktop::~AccessibleDesktop() {
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // The launcher ends the bus it started as it goes.
  launcher_.reset();
}

// Asks the computer's session bus for the address of the accessibility bus, turns accessibility
// on, then connects this process to that address. The first two steps run gdbus through the
// computer, because they need its session bus and not the test's own.
bool AccessibleDesktop::connect(std::string* whyNot) {
  std::optional<std::string> address;
  apptest::waitFor(
      [&] {
        // The launcher has only just been started and may not own its name yet, so a failed call
        // means "not yet" and is repeated until the limit.
        const CommandResult reply =
            computer_.run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                           "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"});
        if (reply.exited && reply.status == 0) address = quoted(reply.output);
        return address.has_value();
      },
      {.limit = std::chrono::seconds(15), .interval = std::chrono::milliseconds(200)});
  if (!address) {
    *whyNot = "the accessibility bus of " + computer_.name() + " did not start";
    return false;
  }
  // What a desktop does when assistive technology is turned on: programs
  // started from here on show themselves on the bus.
  const CommandResult enabled = computer_.run(
      {"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
       "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"});
  // The value is read back, so that a Set that reports success but changes nothing still counts as
  // a failure.
  const CommandResult check =
      computer_.run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                     "--method", "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"});
  if (!enabled.exited || enabled.status != 0 || check.output.find("true") == std::string::npos) {
    *whyNot = "accessibility could not be turned on on " + computer_.name();
    return false;
  }
  GError* error = nullptr;
  // An address given directly needs both flags: one for the client's side of the authentication,
  // the other to register with the bus, which gives the connection the unique name showing()
  // compares with.
  connection_ = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection_) {
    *whyNot = "no connection to the accessibility bus: " + std::string(error ? error->message : "?");
    if (error) g_error_free(error);
    return false;
  }
  return true;
}

// Reads the whole desktop anew on each call, parents before their children, and keeps nothing
// between calls, so polling callers see changes. Empty when the bus doesn't answer.
std::vector<AccessibleDesktop::Item> AccessibleDesktop::showing() const {
  std::vector<Item> items;
  GVariant* names = call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames", nullptr, "(as)");
  if (!names) return items;
  // The registry lists the programs' roots again: each program is read once,
  // from its own connection.
  std::string registry;
  // With no owner `registry` stays empty, which equals no bus name, and nothing is left out below.
  if (GVariant* owner =
          call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
               "GetNameOwner", g_variant_new("(s)", "org.a11y.atspi.Registry"), "(s)")) {
    const gchar* value = nullptr;
    g_variant_get(owner, "(&s)", &value);
    registry = value;
    g_variant_unref(owner);
  }
  const std::string self = g_dbus_connection_get_unique_name(connection_);
  GVariantIter* iter = nullptr;
  g_variant_get(names, "(as)", &iter);
  const gchar* name = nullptr;
  std::vector<std::string> programs;
  // A connection is listed under its unique name, such as ":1.7", and again under each well-known
  // name it owns. Taking just the unique names keeps a program from being read twice. `name` is
  // borrowed from the list, hence the copy.
  while (g_variant_iter_loop(iter, "&s", &name)) {
    const std::string bus = name;
    if (bus.starts_with(":") && bus != self && bus != registry) programs.push_back(bus);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  for (const std::string& bus : programs) walk(bus, rootPath, 0, items);
  return items;
}

// Adds the object at `path` and then what is below it. A hidden object ends its branch, so what
// sits in a hidden page or closed menu isn't listed even if its own state says showing. The depth
// limit also ends a walk through a tree that leads back to itself.
void AccessibleDesktop::walk(const std::string& bus, const std::string& path, int depth,
                             std::vector<Item>& into) const {
  if (depth > deepest) return;
  // The root is the program itself, not on the screen: only its windows are.
  if (depth > 0) {
    GVariant* state = call(connection_, bus, path, accessibleInterface, "GetState", nullptr, "(au)");
    // The object may have gone since its parent listed it; its branch is dropped and the walk goes
    // on with the others.
    if (!state) return;
    GVariant* words = g_variant_get_child_value(state, 0);
    const bool shown = hasState(words, stateShowing);
    Item item;
    item.checked = hasState(words, stateChecked);
    item.enabled = hasState(words, stateEnabled);
    g_variant_unref(words);
    g_variant_unref(state);
    if (!shown) return;
    // Role, name and extents may each fail alone: the item is still listed, with that field left
    // at its default.
    if (GVariant* role = call(connection_, bus, path, accessibleInterface, "GetRole", nullptr, "(u)")) {
      g_variant_get(role, "(u)", &item.role);
      g_variant_unref(role);
    }
    if (GVariant* name = call(connection_, bus, path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", accessibleInterface, "Name"), "(v)")) {
      GVariant* boxed = nullptr;
      g_variant_get(name, "(v)", &boxed);
      // A property arrives wrapped in a variant of whatever type the program sent, and
      // g_variant_get_string() accepts only string types.
      if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING))
        item.name = g_variant_get_string(boxed, nullptr);
      g_variant_unref(boxed);
      g_variant_unref(name);
    }
    // Coordinate type 0 is the screen, which lets callers click an item's centre and compare it
    // with window geometry.
    if (GVariant* extents = call(connection_, bus, path, "org.a11y.atspi.Component", "GetExtents",
                                 g_variant_new("(u)", 0U), "((iiii))")) {
      gint32 x = 0, y = 0, width = 0, height = 0;
      g_variant_get(extents, "((iiii))", &x, &y, &width, &height);
      item.extents = QRect(x, y, width, height);
      g_variant_unref(extents);
    }
    into.push_back(std::move(item));
  }
  GVariant* children = call(connection_, bus, path, accessibleInterface, "GetChildren", nullptr, "(a(so))");
  if (!children) return;
  GVariantIter* iter = nullptr;
  g_variant_get(children, "(a(so))", &iter);
  const gchar* childBus = nullptr;
  const gchar* childPath = nullptr;
  // Copied out first, so the reply and its borrowed strings can be released before the recursion.
  std::vector<std::pair<std::string, std::string>> list;
  while (g_variant_iter_loop(iter, "(&s&o)", &childBus, &childPath)) list.emplace_back(childBus, childPath);
  g_variant_iter_free(iter);
  g_variant_unref(children);
  for (const auto& [childOwner, child] : list) {
    // A child is always the program's own; a reference elsewhere is not walked.
    if (childOwner != bus) continue;
    walk(bus, child, depth + 1, into);
  }
}

// Gives the first exact match in walk order; empty `roles` accepts any role. A disabled item is
// found too, so a caller about to press it must check `enabled`.
std::optional<AccessibleDesktop::Item> AccessibleDesktop::find(const std::string& name,
                                                               const std::vector<unsigned>& roles) const {
  for (Item& item : showing()) {
    if (item.name != name) continue;
    if (!roles.empty() && std::find(roles.begin(), roles.end(), item.role) == roles.end()) continue;
    return item;
  }
  return std::nullopt;
}

// The item is a snapshot from the last look: its extents and state may be out of date by the time
// it is used. Empty if the limit passes.
std::optional<AccessibleDesktop::Item> AccessibleDesktop::waitToShow(const std::string& name,
                                                                     const std::vector<unsigned>& roles,
                                                                     std::chrono::milliseconds limit) const {
  std::optional<Item> found;
  apptest::waitFor([&] { return (found = find(name, roles)).has_value(); },
                   {.limit = limit, .interval = std::chrono::milliseconds(200)});
  return found;
}

// True at once if the item never showed, and also when its program has ended.
bool AccessibleDesktop::waitToGo(const std::string& name, const std::vector<unsigned>& roles,
                                 std::chrono::milliseconds limit) const {
  return apptest::waitFor([&] { return !find(name, roles).has_value(); },
                          {.limit = limit, .interval = std::chrono::milliseconds(200)});
}

// Takes a new reading, so it may differ from the one a failed check saw. A line looks like: [43]
// "View" 10,20 80x30 disabled.
std::string AccessibleDesktop::describe() const {
  std::ostringstream text;
  for (const Item& item : showing()) {
    text << "[" << item.role << "] \"" << item.name << "\" " << item.extents.x() << "," << item.extents.y()
         << " " << item.extents.width() << "x" << item.extents.height() << (item.checked ? " checked" : "")
         << (item.enabled ? "" : " disabled") << "\n";
  }
  return text.str();
}

}  // namespace velmoria::apptest
