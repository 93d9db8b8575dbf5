/*
 * Sends pointer and keyboard input to the desktop portal as D-Bus calls, one at a time and in the
 * order queued. Each input method copies the session handle under `mutex_`, packs its arguments
 * and hands them to notify(), which appends them to a queue. sendNextNotification() starts on the
 * loop and is called again from each reply until the queue is empty. Input given before the
 * session started, after it closed or without an input grant is dropped silently.
 */
#include "VelmoriaPlatform/Portal/PortalSession.h"

namespace velmoria::platform {

void PortalSession::notify(const char* method, GVariant* parameters) {
  // Turns the floating reference into one owned here, so the early return below can release it and
  // the queue can hold it.
  g_variant_ref_sink(parameters);
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !started_ || !inputGranted_ || !connection_) {
      g_variant_unref(parameters);
      return;
    }
    notifications_.push_back({method, parameters});
    // Only the call that finds no chain running starts one. If a press starts it, a release queued
    // right after is just appended and goes out after the press is answered.
    first = !notifying_;
    notifying_ = true;
  }
  if (first) {
    loop_->invoke([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->sendNextNotification();
    });
  }
}

void PortalSession::sendNextNotification() {
  Notification next;
  {
    std::lock_guard lock(mutex_);
    // The flag is cleared under the same lock as the empty check: a concurrent notify() either
    // gets its entry seen here or finds the flag false and starts a new chain.
    if (notifications_.empty() || closed_ || !connection_) {
      notifying_ = false;
      return;
    }
    next = notifications_.front();
    notifications_.pop_front();
  }
  // One at a time, each once the portal took the one before: the portal
  // serves its calls on several threads, and calls sent together reach the
  // desktop in any order (a key's release before its press, say).
  struct Sent {
    std::weak_ptr<PortalSession> session;
  };
  g_dbus_connection_call(
      connection_.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.RemoteDesktop", next.method, next.parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Reply and error are both discarded, so a failed notification does not stop those behind
        // it.
        if (reply != nullptr) g_variant_unref(reply);
        g_clear_error(&error);
        if (auto session = sent->session.lock()) session->sendNextNotification();
      },
      new Sent{weak_from_this()});
  // The call keeps what it needs of the parameters; this releases the reference notify() took.
  g_variant_unref(next.parameters);
}

namespace {

// Returns a floating empty dictionary, which the `@a{sv}` in the callers' format strings consumes.
GVariant* noOptions() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  return g_variant_builder_end(&builder);
}

}  // namespace

void PortalSession::pointerMotionAbsolute(std::uint32_t nodeId, double x, double y) {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  if (handle.empty()) return;
  notify("NotifyPointerMotionAbsolute",
         g_variant_new("(o@a{sv}udd)", handle.c_str(), noOptions(), nodeId, x, y));
}

void PortalSession::pointerButton(std::int32_t evdevButton, bool pressed) {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  if (handle.empty()) return;
  notify("NotifyPointerButton",
         g_variant_new("(o@a{sv}iu)", handle.c_str(), noOptions(), evdevButton, pressed ? 1u : 0u));
}

void PortalSession::pointerAxisDiscrete(std::uint32_t axis, std::int32_t steps) {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  if (handle.empty()) return;
  notify("NotifyPointerAxisDiscrete", g_variant_new("(o@a{sv}ui)", handle.c_str(), noOptions(), axis, steps));
}

void PortalSession::keyboardKeycode(std::int32_t evdevKeycode, bool pressed) {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  if (handle.empty()) return;
  notify("NotifyKeyboardKeycode",
         g_variant_new("(o@a{sv}iu)", handle.c_str(), noOptions(), evdevKeycode, pressed ? 1u : 0u));
}

void PortalSession::keyboardKeysym(std::int32_t keysym, bool pressed) {
  std::string handle;
  {
    std::lock_guard lock(mutex_);
    handle = sessionHandle_;
  }
  if (handle.empty()) return;
  notify("NotifyKeyboardKeysym",
         g_variant_new("(o@a{sv}iu)", handle.c_str(), noOptions(), keysym, pressed ? 1u : 0u));
}

}  // namespace velmoria::platform
