/*
 * Negotiates a shared screen, and input if wanted, with the desktop portal over D-Bus. start()
 * moves to the loop, where begin() opens the bus and reads what the portal offers; then
 * CreateSession, SelectDevices (only with input), SelectSources and Start follow, each sent by
 * request() once the Response to the one before arrived. finish() reports the outcome once and
 * closes the session on failure. `mutex_` guards the state other threads read, such as the session
 * handle and the closed and started flags. openPipeWireRemote() works only after a successful
 * start.
 */
#include "VelmoriaPlatform/Portal/PortalSession.h"

#include <algorithm>
#include <utility>

#include "VelmoriaPlatform/Portal/PortalLog.h"

namespace velmoria::platform {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* screenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr const char* remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";
// Source and device types, cursor modes and persist modes of the portal.
constexpr std::uint32_t monitorSources = 1;
// Both bits together make 3, used to ask for the devices and to check that both were granted.
constexpr std::uint32_t keyboardAndPointer = 1 | 2;
constexpr std::uint32_t cursorEmbedded = 2;
constexpr std::uint32_t persistUntilRevoked = 2;
// XKB's keysym of no symbol: no key types it.
constexpr std::int32_t voidSymbol = 0xffffff;

// Takes over the error: the text is copied before the error is freed. A null error is allowed and
// gives "unknown error".
std::string takeMessage(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// A property of the portal object; none when the interface is missing.
GVariant* portalProperty(GDBusConnection* connection, const char* interface, const char* name,
                         int timeoutMs) {
  GError* error = nullptr;
  // Blocks the calling thread until the portal answers or `timeoutMs` passes.
  GVariant* reply =
      g_dbus_connection_call_sync(connection, portalName, portalPath, "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
  if (reply == nullptr) {
    portalLog().debug(std::string(interface) + "." + name + ": " + takeMessage(error));
    return nullptr;
  }
  GVariant* value = nullptr;
  // Unpacking gives the inner value a reference of its own, so it outlives the reply; the caller
  // must release it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// Gives 0 for a missing property, a failed call or a value of another type, so callers can read a
// version of 0 as "not offered".
std::uint32_t uintProperty(GDBusConnection* connection, const char* interface, const char* name,
                           int timeoutMs) {
  GVariant* value = portalProperty(connection, interface, name, timeoutMs);
  if (value == nullptr) return 0;
  const std::uint32_t number =
      g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0;
  g_variant_unref(value);
  return number;
}

// Asks in steps, each only if the one before gave something: without a screen cast interface,
// remote desktop is not asked for and counts as not offered. This makes one to three blocking
// calls, so a timeout of 1000 ms can add up to about three seconds.
PortalSession::Offer offerOn(GDBusConnection* connection, int timeoutMs) {
  PortalSession::Offer offer;
  offer.screenCast = uintProperty(connection, screenCastInterface, "version", timeoutMs);
  if (offer.screenCast != 0)
    offer.remoteDesktop = uintProperty(connection, remoteDesktopInterface, "version", timeoutMs);
  if (offer.remoteDesktop != 0)
    offer.remoteDevices = uintProperty(connection, remoteDesktopInterface, "AvailableDeviceTypes", timeoutMs);
  return offer;
}

std::vector<PortalStream> readStreams(GVariant* results) {
  std::vector<PortalStream> streams;
  GVariant* list = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
  // No list reads as no streams, which started() reports as a refusal.
  if (list == nullptr) return streams;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  guint32 node = 0;
  GVariant* properties = nullptr;
  // Each round hands out a new reference to `properties`, released at the end of the round. The id
  // is only borrowed from it, so it must be copied into the stream before that.
  while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &properties)) {
    PortalStream stream;
    stream.nodeId = node;
    const gchar* id = nullptr;
    if (g_variant_lookup(properties, "id", "&s", &id)) stream.id = id;
    gint32 a = 0;
    gint32 b = 0;
    // Position and size are optional; a stream that lacks one keeps the default values of those
    // fields.
    if (g_variant_lookup(properties, "position", "(ii)", &a, &b)) {
      stream.x = a;
      stream.y = b;
    }
    if (g_variant_lookup(properties, "size", "(ii)", &a, &b)) {
      stream.width = a;
      stream.height = b;
    }
    g_variant_unref(properties);
    streams.push_back(std::move(stream));
  }
  g_variant_unref(list);
  return streams;
}

// User data for a signal subscription. Holding the session weakly keeps the subscription from
// prolonging its life.
struct WeakSession {
  std::weak_ptr<PortalSession> session;
};

void deleteWeakSession(gpointer data) {
  delete static_cast<WeakSession*>(data);
}

}  // namespace

// One request in flight: what to do with its Response.
struct PortalSession::Step {
  std::weak_ptr<PortalSession> session;
  std::function<void(std::uint32_t response, GVariant* results)> answered;
  guint subscription = 0;
  std::string what;
};

std::shared_ptr<PortalSession> PortalSession::create(Options options, std::function<void()> onClosed) {
  return std::shared_ptr<PortalSession>(new PortalSession(std::move(options), std::move(onClosed)));
}

PortalSession::PortalSession(Options options, std::function<void()> onClosed)
    : options_(std::move(options)),
      onClosed_(std::move(onClosed)),
      loop_(std::make_shared<GLibLoopThread>("portal")) {}

PortalSession::~PortalSession() {
  std::string handle;
  bool wasClosed = false;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
    // Remembers whether close() or the desktop already ended the session, so that Close is not
    // sent to the portal again.
    wasClosed = std::exchange(closed_, true);
    // Each waiting entry still holds the reference notify() took; entries left in the queue by a
    // close are released here.
    for (const Notification& waiting : notifications_) g_variant_unref(waiting.parameters);
    notifications_.clear();
  }
  // Nothing else runs on the loop for this session now: every callback there
  // holds it weakly, and start() strongly. The loop ends the session at the
  // portal, closes the connection and then ends itself, on its own thread,
  // so the thread that let go of the session waits on none of it. The loop
  // may be gone as soon as the work is queued: it owns itself from there.
  GLibLoopThread* loop = loop_.get();
  // Shared ownership keeps the closure below copyable, and the deleter closes the connection when
  // the last copy goes.
  std::shared_ptr<GDBusConnection> connection;
  if (connection_) connection.reset(connection_.release(), DBusConnectionClose{});
  loop->invoke([loop = std::move(loop_), connection = std::move(connection),
                subscriptions = std::move(subscriptions_), handle, close = !wasClosed]() mutable {
    if (connection) {
      for (guint subscription : subscriptions)
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
      if (close && !handle.empty()) sendClose(connection.get(), handle);
    }
    // The connection goes before the loop it works on, and after Close was sent over it.
    connection.reset();
    loop.reset();
  });
}

// Uses a connection of its own and creates no session, so the user is not asked anything. Without
// a bus it returns an empty offer.
PortalSession::Offer PortalSession::probe(const std::string& busAddress, int timeoutMs) {
  DBusConnection connection = openBus(DBusBusKind::session, busAddress);
  if (!connection) return {};
  return offerOn(connection.get(), timeoutMs);
}

void PortalSession::start(StartCompletion completion) {
  // The strong reference keeps the session alive until begin() has run, even if the caller lets go
  // of it at once.
  loop_->invoke([self = shared_from_this(), completion = std::move(completion)]() mutable {
    self->begin(std::move(completion));
  });
}

// Returns the copy made for other threads; `offer_` itself is used on the loop without the lock.
PortalSession::Offer PortalSession::offer() const {
  std::lock_guard lock(mutex_);
  return offered_;
}

bool PortalSession::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// The counter gives each request of this session its own object path, so one step cannot receive
// the Response of another.
std::string PortalSession::nextToken() {
  return "velmoria" + std::to_string(++tokens_);
}

// For example, the unique name ":1.42" and the token "velmoria3" give
// "/org/freedesktop/portal/desktop/request/1_42/velmoria3". Needs an open connection.
std::string PortalSession::requestPath(const std::string& token) const {
  // The portal's request object: the caller's unique name without its
  // colon, dots turned into underscores, then the token.
  std::string sender = g_dbus_connection_get_unique_name(connection_.get());
  sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(portalPath) + "/request/" + sender + "/" + token;
}

void PortalSession::begin(StartCompletion completion) {
  completion_ = std::move(completion);
  // finish() takes an empty completion to mean that the outcome was already reported, and would
  // then skip closing a failed session. A null completion is therefore replaced by one that does
  // nothing.
  if (completion_ == nullptr) completion_ = [](const Result<Grant, PortalError>&) {};
  // close() may have been called between start() and this point; no bus is opened then.
  if (isClosed()) return finish(Result<Grant, PortalError>::failure({PortalError::Kind::closed, "closed"}));
  connection_ = openBus(DBusBusKind::session, options_.busAddress);
  if (!connection_) {
    return finish(Result<Grant, PortalError>::failure(
        {PortalError::Kind::unavailable, "no session bus for the desktop portal"}));
  }
  // Queried without holding `mutex_`, since the calls block; only the finished result is copied
  // under the lock.
  offer_ = offerOn(connection_.get(), options_.callTimeoutMs);
  {
    std::lock_guard lock(mutex_);
    offered_ = offer_;
  }
  if (offer_.screenCast == 0) {
    return finish(Result<Grant, PortalError>::failure(
        {PortalError::Kind::unavailable, "the desktop portal offers no screen cast"}));
  }
  const std::uint32_t cursorModes =
      uintProperty(connection_.get(), screenCastInterface, "AvailableCursorModes", options_.callTimeoutMs);
  // The modes are a bit mask: 7 & 2 is 2, so the pointer is drawn into the picture; 5 & 2 is 0,
  // and selectSources() then leaves the option out.
  cursorMode_ = (cursorModes & cursorEmbedded) != 0 ? cursorEmbedded : 0;
  // The later steps repeat this test, so `options_` and `offer_` must stay unchanged during the
  // negotiation; otherwise a session could be created on one interface and started on the other.
  const bool remote = options_.wantsInput && offer_.remoteDesktop != 0;
  portalLog().info(remote ? "Asking the desktop portal to share the screen and take input"
                          : "Asking the desktop portal to share the screen");

  // The same token must go into the options and to request(), which derives from it the path where
  // it listens for the Response. The session's own token is a separate one.
  const std::string token = nextToken();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&builder, "{sv}", "session_handle_token", g_variant_new_string(nextToken().c_str()));
  request(remote ? remoteDesktopInterface : screenCastInterface, "CreateSession",
          g_variant_new("(a{sv})", &builder), token,
          [this](std::uint32_t, GVariant* results) { created(results); });
}

void PortalSession::request(const char* interface, const char* method, GVariant* parameters,
                            const std::string& token,
                            std::function<void(std::uint32_t response, GVariant* results)> answered) {
  // Subscribed before the call, so that a quick answer is not missed.
  auto* step = new Step{weak_from_this(), std::move(answered), 0, std::string(interface) + "." + method};
  const std::string path = requestPath(token);
  // From here the subscription owns `step`; unsubscribing deletes it.
  step->subscription = g_dbus_connection_signal_subscribe(
      connection_.get(), portalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant* parameters, gpointer data) {
        auto* step = static_cast<Step*>(data);
        // Zero marks the step as answered, so a second Response delivered for it is ignored.
        const guint subscription = std::exchange(step->subscription, 0);
        if (subscription == 0) return;
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        // All that is needed later is taken out of the step first, because unsubscribing frees it.
        // The locked session also keeps the bare `this` inside `answered` valid during the call.
        auto session = step->session.lock();
        auto answered = std::move(step->answered);
        const std::string what = step->what;
        // Frees the step too (its destroy notify).
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        // A Response that arrives after the session closed is dropped, so the negotiation goes no
        // further.
        if (session && !session->isClosed()) {
          // 0 continues with the next step, 1 means the user declined, and other values count as a
          // failure of the portal.
          if (response == 0) {
            answered(response, results);
          } else {
            session->finish(Result<Grant, PortalError>::failure(
                response == 1 ? PortalError(PortalError::Kind::refused, "the user did not share the screen")
                              : PortalError(PortalError::Kind::failed, "the desktop portal ended " + what)));
          }
        }
        g_variant_unref(results);
      },
      step, [](gpointer data) { delete static_cast<Step*>(data); });
  // The method call has its own record because the Response can come before the method's reply,
  // and the step is deleted by then.
  struct Call {
    std::weak_ptr<PortalSession> session;
    guint subscription;
    std::string what;
  };
  auto* call = new Call{weak_from_this(), step->subscription, std::string(interface) + "." + method};
  // The timeout covers only the portal's acceptance of the call. The Response, which may wait on
  // the user, has no time limit here.
  g_dbus_connection_call(
      connection_.get(), portalName, portalPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, options_.callTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // A reply only says that the request was accepted; its result comes through the Response
        // signal.
        if (reply != nullptr) {
          g_variant_unref(reply);
          return;
        }
        // Read before the session is checked, so the error is freed even if the session is gone.
        const std::string message = takeMessage(error);
        auto session = call->session.lock();
        if (!session) return;
        // A call that failed gets no Response worth waiting for; dropping the subscription also
        // frees its step.
        g_dbus_connection_signal_unsubscribe(G_DBUS_CONNECTION(source), call->subscription);
        session->finish(Result<Grant, PortalError>::failure(
            {PortalError::Kind::failed, call->what + " failed: " + message}));
      },
      call);
}

void PortalSession::created(GVariant* results) {
  const gchar* handle = nullptr;
  // The handle is borrowed from `results`, which the Response handler releases only after this
  // method returns.
  if (!g_variant_lookup(results, "session_handle", "&s", &handle)) {
    return finish(Result<Grant, PortalError>::failure(
        {PortalError::Kind::failed, "the desktop portal made no session"}));
  }
  {
    std::lock_guard lock(mutex_);
    sessionHandle_ = handle;
  }
  // Needs the handle stored just above, since it listens on that object's path. Doing it before
  // the next request lets an end during the user's dialog be noticed.
  subscribeClosed();
  const bool remote = options_.wantsInput && offer_.remoteDesktop != 0;
  // Without input there are no devices to choose, so the negotiation goes straight to the sources.
  if (!remote) return selectSources();

  const std::string token = nextToken();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&builder, "{sv}", "types", g_variant_new_uint32(keyboardAndPointer));
  // Remote desktop sessions keep their grant from version 2 on.
  if (offer_.remoteDesktop >= 2) {
    g_variant_builder_add(&builder, "{sv}", "persist_mode", g_variant_new_uint32(persistUntilRevoked));
    if (options_.restoreToken)
      g_variant_builder_add(&builder, "{sv}", "restore_token",
                            g_variant_new_string(options_.restoreToken->c_str()));
  }
  request(remoteDesktopInterface, "SelectDevices", g_variant_new("(oa{sv})", handle, &builder), token,
          [this](std::uint32_t, GVariant*) { selectSources(); });
}

void PortalSession::selectSources() {
  const bool remote = options_.wantsInput && offer_.remoteDesktop != 0;
  const std::string token = nextToken();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&builder, "{sv}", "types", g_variant_new_uint32(monitorSources));
  // Lets the user share several monitors, which is why the grant holds a list of streams.
  g_variant_builder_add(&builder, "{sv}", "multiple", g_variant_new_boolean(TRUE));
  if (cursorMode_ != 0)
    g_variant_builder_add(&builder, "{sv}", "cursor_mode", g_variant_new_uint32(cursorMode_));
  // A screen cast of a remote desktop session persists through the latter.
  if (!remote && offer_.screenCast >= 4) {
    // With version 3 of the screen cast interface, for example, neither persist option is sent and
    // the choice is not asked to be kept.
    g_variant_builder_add(&builder, "{sv}", "persist_mode", g_variant_new_uint32(persistUntilRevoked));
    if (options_.restoreToken)
      g_variant_builder_add(&builder, "{sv}", "restore_token",
                            g_variant_new_string(options_.restoreToken->c_str()));
  }
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  request(screenCastInterface, "SelectSources", g_variant_new("(oa{sv})", handle.c_str(), &builder), token,
          [this](std::uint32_t, GVariant*) { startSession(); });
}

void PortalSession::startSession() {
  const bool remote = options_.wantsInput && offer_.remoteDesktop != 0;
  const std::string token = nextToken();
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  // Start goes to the interface that created the session. Its Response carries the streams, the
  // devices and possibly a token for restoring the choice.
  request(remote ? remoteDesktopInterface : screenCastInterface, "Start",
          g_variant_new("(osa{sv})", handle.c_str(), "", &builder), token,
          [this](std::uint32_t, GVariant* results) { started(results); });
}

void PortalSession::started(GVariant* results) {
  Grant grant;
  grant.streams = readStreams(results);
  const gchar* token = nullptr;
  // An absent token leaves the grant's field unset. A token received here can be passed in the
  // options of a later session.
  if (g_variant_lookup(results, "restore_token", "&s", &token)) grant.restoreToken = std::string(token);
  guint32 devices = 0;
  // Both bits are required: 3 grants input, while 2 alone gives (2 & 3) = 2, not 3, and the
  // session runs without input.
  if (g_variant_lookup(results, "devices", "u", &devices))
    grant.inputGranted = (devices & keyboardAndPointer) == keyboardAndPointer;
  if (grant.streams.empty()) {
    return finish(
        Result<Grant, PortalError>::failure({PortalError::Kind::refused, "the user shared no screen"}));
  }
  {
    std::lock_guard lock(mutex_);
    // Set before the keysyms below, which notify() would otherwise drop, and before finish(), so
    // that the completion can call openPipeWireRemote() right away.
    started_ = true;
    inputGranted_ = grant.inputGranted;
  }
  portalLog().info("The desktop shares " + std::to_string(grant.streams.size()) + " screen(s)" +
                   (grant.inputGranted ? " and takes input" : ""));
  // Makes the session's keyboard now, so that the first key typed reaches
  // the focused window (see the class comment).
  if (grant.inputGranted) {
    keyboardKeysym(voidSymbol, true);
    keyboardKeysym(voidSymbol, false);
  }
  // Comes after the two keysyms were queued, so input sent from the completion goes out behind
  // them.
  finish(Result<Grant, PortalError>::success(std::move(grant)));
}

void PortalSession::finish(Result<Grant, PortalError> result) {
  // Only the first outcome counts: with the completion already taken, later ones are dropped and
  // do not close a running session.
  if (!completion_) return;
  auto completion = std::exchange(completion_, nullptr);
  if (!result) {
    portalLog().info(std::string("Screen sharing through the desktop portal did not start: ") +
                     result.error().what());
    // Closed before the completion runs, so its receiver already sees isClosed() as true.
    close();
  }
  completion(std::move(result));
}

void PortalSession::subscribeClosed() {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  // The id is kept for the destructor, which unsubscribes on the loop. The signal is matched by
  // the session's path, so other sessions' ends are not taken for this one's.
  subscriptions_.push_back(g_dbus_connection_signal_subscribe(
      connection_.get(), portalName, "org.freedesktop.portal.Session", "Closed", handle.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
        if (auto session = static_cast<WeakSession*>(data)->session.lock()) session->closedByDesktop();
      },
      new WeakSession{weak_from_this()}, deleteWeakSession));
}

void PortalSession::closedByDesktop() {
  {
    std::lock_guard lock(mutex_);
    // After close() or a first Closed signal nothing is reported, so `onClosed_` tells only of an
    // end that came from the desktop.
    if (closed_) return;
    closed_ = true;
  }
  portalLog().info("The desktop ended the shared session");
  // Matters only while the start is still pending: then the completion gets the failure first and
  // `onClosed_` runs after it. Once started, this does nothing and only `onClosed_` runs.
  finish(Result<Grant, PortalError>::failure({PortalError::Kind::closed, "the desktop ended the session"}));
  if (onClosed_) onClosed_();
}

// May be called repeatedly and from other threads; only the first call has an effect. Setting
// `closed_` also stops queued input from being sent.
void PortalSession::close() {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    handle = sessionHandle_;
  }
  // Without a handle the portal has told of no session yet, so there is nothing to name in a Close
  // call.
  if (handle.empty()) return;
  if (loop_->isCurrent()) {
    if (connection_) sendClose(connection_.get(), handle);
    return;
  }
  // Said from the loop's thread; the session stays until it is said.
  loop_->invoke([self = shared_from_this(), handle] {
    if (self->connection_) sendClose(self->connection_.get(), handle);
  });
}

void PortalSession::sendClose(GDBusConnection* connection, const std::string& handle) {
  g_dbus_connection_call(connection, portalName, handle.c_str(), "org.freedesktop.portal.Session", "Close",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  // No reply is awaited, but the message must leave before the destructor drops the connection.
  // The flush blocks until it is written out.
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

// Returns a descriptor the caller owns and must close or pass on. Blocks for up to the call
// timeout and throws PortalError if the session has ended, has not started or the call fails.
int PortalSession::openPipeWireRemote() {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    if (closed_) throw PortalError(PortalError::Kind::closed, "the shared session ended");
    if (!started_) throw PortalError(PortalError::Kind::failed, "the shared session has not started");
    handle = sessionHandle_;
  }
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_.get(), portalName, portalPath, screenCastInterface, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", handle.c_str(), &builder), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      options_.callTimeoutMs, nullptr, &fds, nullptr, &error);
  if (reply == nullptr) {
    throw PortalError(PortalError::Kind::failed, "OpenPipeWireRemote failed: " + takeMessage(error));
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  // The reply holds an index into the descriptor list, not a descriptor. The list hands out a
  // duplicate, so `fd` stays open after the list is released. A reply without a list gives -1 and
  // ends in the throw below with "unknown error".
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds != nullptr) g_object_unref(fds);
  if (fd < 0) throw PortalError(PortalError::Kind::failed, "no PipeWire remote: " + takeMessage(error));
  return fd;
}

}  // namespace velmoria::platform
