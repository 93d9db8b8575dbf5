/*
 * Plays logind and the desktop screen saver for tests, each on a FakeBusObject. Calls arrive on
 * that object's thread and are recorded in a mutex-guarded State, which the test thread reads
 * through the accessors. The handlers capture the shared State rather than the fake itself. A
 * logind lock is the write end of a pipe: the fake keeps the read end, and a hang-up there means
 * the client closed its lock. Screen saver inhibitions are tracked by cookie instead.
 */
#include "VelmoriaPlatform/Power/tests/dbus/support/FakeLogind.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

namespace velmoria::platform::testing {
namespace {

constexpr const char* kLogindXml =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "<signal name='PrepareForSleep'><arg type='b'/></signal>"
    "</interface></node>";

constexpr const char* kScreenSaverXml =
    "<node><interface name='org.freedesktop.ScreenSaver'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
    "</interface></node>";

constexpr int kWaitMs = 10000;

}  // namespace

FakeLogind::FakeLogind(const std::string& busAddress) {
  object_ = std::make_unique<FakeBusObject>(
      busAddress,
      FakeBusObject::Service{
          .name = "org.freedesktop.login1", .path = "/org/freedesktop/login1", .interfaceXml = kLogindXml},
      [state = state_](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        if (method != "Inhibit") {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                     method.c_str());
          return;
        }
        gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        // Each "s" yields a newly allocated string, so all four are freed once Request has copied
        // them.
        g_variant_get(parameters, "(ssss)", &what, &who, &why, &mode);
        Request request{what, who, why, mode};
        g_free(what);
        g_free(who);
        g_free(why);
        g_free(mode);

        // Held until the request is recorded, past the reply itself: a client may have its answer
        // before push_back runs, and a test that then calls requests() waits here instead of
        // missing the entry.
        std::lock_guard lock(state->mutex);
        if (state->refuse) {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                     "Inhibitors are refused here");
          return;
        }
        int ends[2];
        // Close-on-exec matters because a child process that inherited the write end would keep
        // the pipe open and make a returned lock look held.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
          g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                     "no pipe");
          return;
        }
        GUnixFDList* list = g_unix_fd_list_new();
        // The list duplicates the descriptor, so ends[1] is still ours to close; the returned
        // index is what the "h" value in the reply refers to.
        const gint index = g_unix_fd_list_append(list, ends[1], nullptr);
        ::close(ends[1]);  // the caller's copy is the only one left
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index),
                                                                list);
        g_object_unref(list);
        state->requests.push_back(std::move(request));
        // Pushed together with the request, so number i in requests and number i in keptEnds are
        // the same lock.
        state->keptEnds.push_back(ends[0]);
        state->changed.notify_all();
      });
}

FakeLogind::~FakeLogind() {
  // The object goes first so that no Inhibit call can add to keptEnds while the ends are being
  // closed.
  object_.reset();
  for (int fd : state_->keptEnds) ::close(fd);
}

void FakeLogind::refuseInhibitors() {
  std::lock_guard lock(state_->mutex);
  state_->refuse = true;
}

void FakeLogind::prepareForSleep(bool starting) {
  // A null destination broadcasts the signal to whoever subscribed.
  g_dbus_connection_emit_signal(object_->connection(), nullptr, "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "PrepareForSleep",
                                g_variant_new("(b)", starting), nullptr);
  // Returns once the signal is written out, not once a subscriber has handled it, so tests wait
  // for the effect.
  g_dbus_connection_flush_sync(object_->connection(), nullptr, nullptr);
}

bool FakeLogind::waitForInhibitors(std::size_t count) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                  [&] { return state_->requests.size() >= count; });
}

std::vector<FakeLogind::Request> FakeLogind::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

bool FakeLogind::isHeld(std::size_t index) const {
  // A zero timeout makes this a single look at the pipe without waiting.
  return !waitReleasedFor(index, 0);
}

bool FakeLogind::waitReleased(std::size_t index) const {
  return waitReleasedFor(index, kWaitMs);
}

bool FakeLogind::waitReleasedFor(std::size_t index, int milliseconds) const {
  int fd = -1;
  {
    std::lock_guard lock(state_->mutex);
    // Returns at once for a lock not handed out yet; waitForInhibitors() is the call that waits
    // for one.
    if (index >= state_->keptEnds.size()) return false;
    fd = state_->keptEnds[index];
  }
  // The mutex is free again by now, so a wait of up to 10 s does not block the handler. Nothing is
  // ever written to the pipe, so what ends the poll early is the hang-up when the last write end
  // closes.
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, milliseconds) == 1 && (wait.revents & POLLHUP) != 0;
}

FakeScreenSaver::FakeScreenSaver(const std::string& busAddress) {
  object_ = std::make_unique<FakeBusObject>(
      busAddress,
      FakeBusObject::Service{.name = "org.freedesktop.ScreenSaver",
                             .path = "/org/freedesktop/ScreenSaver",
                             .interfaceXml = kScreenSaverXml},
      [state = state_](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::lock_guard lock(state->mutex);
        if (method == "Inhibit") {
          gchar *application = nullptr, *reason = nullptr;
          g_variant_get(parameters, "(ss)", &application, &reason);
          // Entries are never removed, so cookies do not repeat: the first is 100, the second 101.
          const auto cookie = static_cast<std::uint32_t>(state->inhibitions.size() + 100);
          state->inhibitions.push_back(Inhibition{application, reason, cookie, true});
          g_free(application);
          g_free(reason);
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
        } else {
          guint32 cookie = 0;
          g_variant_get(parameters, "(u)", &cookie);
          for (Inhibition& inhibition : state->inhibitions) {
            // Marked rather than erased, so tests can still read an inhibition that has ended. An
            // unknown cookie changes nothing and still gets a normal reply.
            if (inhibition.cookie == cookie) inhibition.active = false;
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        }
      });
}

std::vector<FakeScreenSaver::Inhibition> FakeScreenSaver::inhibitions() const {
  std::lock_guard lock(state_->mutex);
  return state_->inhibitions;
}

}  // namespace velmoria::platform::testing
