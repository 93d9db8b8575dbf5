/*
 * Plays the desktop portal on a bus the test names, so that a client can go through a whole share
 * with no desktop asking anything. Method calls arrive through vtable() at handle(), which records
 * them, returns a request path and then sends the outcome as a Response signal on that path. Start
 * builds its outcome from the streams and the grant answer the test has set, and from the restore
 * token in the recorded select calls, so a test sets these before its client starts. What the test
 * and the bus side share is guarded by mutex_.
 */
#include "VelmoriaPlatform/Portal/tests/wayland/support/FakePortal.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "VelmoriaPlatform/Portal/tests/wayland/support/PipeWireProducer.h"

namespace velmoria::platform::testing {
namespace {

// GDBus checks incoming calls against this description and answers unknown methods or wrong
// argument types with an error itself, so they do not reach handle(). A new method therefore has
// to be declared here as well as handled there.
constexpr const char* portalXml = R"(
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="h" direction="out"/></method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="NotifyPointerMotionAbsolute"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="d" direction="in"/><arg type="d" direction="in"/></method>
    <method name="NotifyPointerButton"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyPointerAxisDiscrete"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="u" direction="in"/><arg type="i" direction="in"/></method>
    <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)";

}  // namespace

// One table serves the portal's interfaces and the session objects alike. The lambdas capture
// nothing, as C callbacks must, and find their portal through the user data given at registration.
const GDBusInterfaceVTable& FakePortal::vtable() {
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation,
         gpointer data) { static_cast<FakePortal*>(data)->handle(path, method, parameters, invocation); },
      // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): GLib's get_property signature
      [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
         GError**, gpointer data) -> GVariant* {
        auto* portal = static_cast<FakePortal*>(data);
        const bool remote = std::string(interface) == "org.freedesktop.portal.RemoteDesktop";
        const std::string name = property;
        // Version 4 of ScreenCast is the first with restore tokens, which the tests rely on.
        if (name == "version") return g_variant_new_uint32(remote ? 2 : 4);
        // The modes are bits: 1 | 2 | 4 makes 7, so mode 2, the pointer drawn into the picture, is
        // among those offered.
        if (name == "AvailableCursorModes") return g_variant_new_uint32(1 | 2 | 4);
        if (name == "AvailableSourceTypes") return g_variant_new_uint32(1);
        if (name == "AvailableDeviceTypes") return g_variant_new_uint32(portal->remoteDesktop_ ? 3 : 0);
        return nullptr;
      },
      nullptr,
      {}};
  return vtable;
}

// The objects are registered before the well-known name is requested, so a client that finds the
// name finds the interfaces behind it too.
FakePortal::FakePortal(const std::string& busAddress, bool remoteDesktop)
    : loop_("fake-portal"), remoteDesktop_(remoteDesktop) {
  loop_.sync([&] {
    connection_ = openBus(DBusBusKind::session, busAddress);
    if (!connection_) throw std::runtime_error("the fake portal cannot reach its bus");
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portalXml, &error);
    if (node == nullptr) throw std::runtime_error(error->message);
    for (int i = 0; node->interfaces[i] != nullptr; ++i) {
      const std::string name = node->interfaces[i]->name;
      if (name == "org.freedesktop.portal.Session") {
        // Session objects get their paths only in CreateSession, so this description is set aside
        // for later. The extra reference keeps it alive when the node is released below.
        sessionInterface_ = g_dbus_interface_info_ref(node->interfaces[i]);
        continue;
      }
      // Without remote desktop the interface is left out altogether, so a client finds it absent
      // rather than present with no devices.
      if (name == "org.freedesktop.portal.RemoteDesktop" && !remoteDesktop_) continue;
      registrations_.push_back(
          g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/portal/desktop",
                                            node->interfaces[i], &vtable(), this, nullptr, &error));
    }
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    if (reply == nullptr) throw std::runtime_error(error->message);
    g_variant_unref(reply);
  });
}

// The registrations carry this object as their user data, so they are withdrawn before its members
// go. The list also holds the session objects that handle() added, which stay registered until
// here even after a Close.
FakePortal::~FakePortal() {
  loop_.sync([&] {
    for (guint registration : registrations_)
      g_dbus_connection_unregister_object(connection_.get(), registration);
    connection_.reset();
  });
  if (sessionInterface_ != nullptr) g_dbus_interface_info_unref(sessionInterface_);
}

// Replaces the whole list. It takes effect at the next Start; answers already sent stay as they
// were.
void FakePortal::setStreams(std::vector<PortalStream> streams) {
  std::lock_guard lock(mutex_);
  streams_ = std::move(streams);
}

// Matters only to a Start without a known restore token, since a known one is granted whatever is
// set here.
void FakePortal::setGrants(bool grants) {
  std::lock_guard lock(mutex_);
  grants_ = grants;
}

int FakePortal::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::vector<FakePortal::Call> FakePortal::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Filters the copy that calls() makes under the lock, so the calls come in the order of their
// arrival and no lock is needed here.
std::vector<FakePortal::Call> FakePortal::callsOf(const std::string& method) const {
  std::vector<Call> found;
  for (const Call& call : calls())
    if (call.method == method) found.push_back(call);
  return found;
}

// Plays the desktop ending every session created since the last call of this method.
void FakePortal::closeSessions() {
  loop_.sync([&] {
    std::vector<std::string> sessions;
    {
      std::lock_guard lock(mutex_);
      // Taking the list leaves it empty, so a second call does not signal the same sessions again,
      // and the lock is free before anything is sent.
      sessions = std::exchange(sessions_, {});
    }
    for (const std::string& session : sessions) {
      GVariantBuilder details;
      g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
      g_dbus_connection_emit_signal(connection_.get(), nullptr, session.c_str(),
                                    "org.freedesktop.portal.Session", "Closed",
                                    g_variant_new("(a{sv})", &details), nullptr);
    }
    // Sends the signals out before the method returns. The client may still not have handled them
    // by then, so a test has to wait for their effect.
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
  });
}

// Builds the path by the portal's convention, which lets a client work it out and listen there
// before it calls. Sender ":1.42" with handle_token "t7" gives
// "/org/freedesktop/portal/desktop/request/1_42/t7"; without a token the last part is "t".
std::string FakePortal::requestPath(GDBusMethodInvocation* invocation, GVariant* options) const {
  std::string sender = g_dbus_method_invocation_get_sender(invocation);
  sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  const gchar* token = "t";
  if (options != nullptr) g_variant_lookup(options, "handle_token", "&s", &token);
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// Response 0 is success and 1 is the user's refusal. The "@" puts the finished dictionary in as it
// is and takes over its floating reference, so the caller does not release it.
void FakePortal::respond(const std::string& requestPath, std::uint32_t response, GVariant* results) {
  g_dbus_connection_emit_signal(connection_.get(), nullptr, requestPath.c_str(),
                                "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", response, results), nullptr);
}

void FakePortal::handle(const std::string&, const std::string& method, GVariant* parameters,
                        GDBusMethodInvocation* invocation) {
  {
    // Recorded before any reply, so a test whose call was answered finds it in calls(). Values
    // inside a dictionary print with their types, as in "'types': <uint32 1>"; both the tests and
    // the token search under Start depend on this form.
    gchar* printed = g_variant_print(parameters, FALSE);
    std::lock_guard lock(mutex_);
    calls_.push_back({method, printed});
    g_free(printed);
  }
  // These methods return no values and have no request, so the empty reply is the whole answer.
  if (method.rfind("Notify", 0) == 0 || method == "Close") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (method == "OpenPipeWireRemote") {
    GUnixFDList* fds = g_unix_fd_list_new();
    const int fd = PipeWireProducer::connectToRemote();
    // The list duplicates the descriptor, which is why the original is closed right after. The
    // reply carries the index into the list, not the descriptor itself.
    const int index = g_unix_fd_list_append(fds, fd, nullptr);
    ::close(fd);
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
    g_object_unref(fds);
    return;
  }
  GVariant* options = nullptr;
  if (method == "CreateSession") {
    options = g_variant_get_child_value(parameters, 0);
  } else {
    // The options come last in the remaining methods: SelectSources has two arguments and takes
    // index 1, Start has three and takes index 2.
    options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
  }
  const std::string request = requestPath(invocation, options);
  // The reply uses up the invocation, so the sender had to be read for the path before it. It also
  // goes out ahead of the Response signal, as a client expects.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));

  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  std::uint32_t response = 0;
  if (method == "CreateSession") {
    const gchar* token = "s";
    g_variant_lookup(options, "session_handle_token", "&s", &token);
    // Takes the sender back out of the request path: "1_42/t7" is left after the prefix, and
    // "1_42" before the slash. With no session token given, the session path then ends in
    // "1_42/s".
    std::string sender = request.substr(std::string("/org/freedesktop/portal/desktop/request/").size());
    sender = sender.substr(0, sender.find('/'));
    const std::string session = "/org/freedesktop/portal/desktop/session/" + sender + "/" + token;
    {
      std::lock_guard lock(mutex_);
      sessions_.push_back(session);
    }
    // The session object, whose Close the caller ends it with.
    registrations_.push_back(g_dbus_connection_register_object(
        connection_.get(), session.c_str(), sessionInterface_, &vtable(), this, nullptr, nullptr));
    // The handle travels as a string, not as an object path, so a client has to look it up with
    // type "s".
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
  } else if (method == "Start") {
    const gchar* token = nullptr;
    std::lock_guard lock(mutex_);
    // The restore token travels with SelectDevices (remote desktop) or SelectSources.
    for (const Call& call : calls_) {
      if (call.method != "SelectDevices" && call.method != "SelectSources") continue;
      const auto at = call.arguments.find("'restore_token': <'");
      if (at != std::string::npos) {
        // The searched text is 19 characters long, so the token begins at at + 19 and runs to the
        // next quote. Found at 10, "token-1" begins at 29, its closing quote is at 36, and 36 - 10
        // - 19 gives its 7 characters.
        const std::string given =
            call.arguments.substr(at + 19, call.arguments.find('\'', at + 19) - at - 19);
        token = tokens_.count(given) > 0 ? "known" : nullptr;
      } else {
        token = nullptr;
      }
    }
    const bool granted = token != nullptr || grants_;
    // Counted before the outcome is known, so a declined question counts as well as a granted one.
    if (token == nullptr) ++questions_;
    if (!granted) {
      // A refusal goes out with empty results: no streams and no restore token.
      response = 1;
    } else {
      GVariantBuilder streams;
      g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
      for (const PortalStream& stream : streams_) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "id", g_variant_new_string(stream.id.c_str()));
        g_variant_builder_add(&properties, "{sv}", "position", g_variant_new("(ii)", stream.x, stream.y));
        g_variant_builder_add(&properties, "{sv}", "size",
                              g_variant_new("(ii)", stream.width, stream.height));
        g_variant_builder_add(&properties, "{sv}", "source_type", g_variant_new_uint32(1));
        // One entry for each stream: its PipeWire node id, then the dictionary of its properties.
        // An empty list still yields a granted answer, with no streams in it.
        g_variant_builder_add(&streams, "(u@a{sv})", stream.nodeId, g_variant_builder_end(&properties));
      }
      g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
      if (remoteDesktop_) g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(3));
      // Numbered from the count of tokens issued: the first is "token-1", the next "token-2".
      // Nothing here removes a token, so the numbers do not repeat and older tokens stay valid. A
      // share restored by a token is given a new one too.
      const std::string issued = "token-" + std::to_string(tokens_.size() + 1);
      tokens_.insert(issued);
      g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(issued.c_str()));
    }
  }
  // The tokens looked up with "&s" point into the options, so these are released only after their
  // last use.
  g_variant_unref(options);
  respond(request, response, g_variant_builder_end(&results));
}

}  // namespace velmoria::platform::testing
