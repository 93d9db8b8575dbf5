#include "VelmoriaPlatform/Portal/PortalSession.h"

#include <utility>

namespace velmoria::platform {
namespace {

GVariant* noOptions() {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  return g_variant_builder_end(&builder);
}

// Takes over a new (floating) value.
std::shared_ptr<GVariant> owned(GVariant* value) {
  return {g_variant_ref_sink(value), g_variant_unref};
}

// What GLib holds of the session for an input call: the session weakly.
struct SentBy {
  std::weak_ptr<PortalSession> session;
};

}  // namespace

std::string PortalSession::inputHandle() const {
  std::lock_guard lock(mutex_);
  if (closed_ || !started_ || !inputGranted_) return {};
  return sessionHandle_;
}

std::shared_ptr<GVariant> PortalSession::keysymParameters(const std::string& handle, std::int32_t keysym,
                                                          bool pressed) {
  return owned(g_variant_new("(o@a{sv}iu)", handle.c_str(), noOptions(), keysym, pressed ? 1u : 0u));
}

void PortalSession::notify(Notification notification) {
  loop_->invoke([weak = weak_from_this(), notification = std::move(notification)]() mutable {
    if (auto self = weak.lock()) self->enqueue(std::move(notification));
  });
}

void PortalSession::enqueue(Notification notification) {
  notifications_.push_back(std::move(notification));
  if (!notifying_) sendNextNotification();
}

void PortalSession::sendNextNotification() {
  if (notifications_.empty() || isClosed() || !connection_) {
    notifying_ = false;
    return;
  }
  notifying_ = true;
  const Notification next = std::move(notifications_.front());
  notifications_.pop_front();
  // One at a time, each once the portal took the one before: the portal
  // serves its calls on several threads, and calls sent together reach the
  // desktop in any order (a key's release before its press, say).
  g_dbus_connection_call(
      connection_.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.RemoteDesktop", next.method, next.parameters.get(), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Handed back by GLib: taken over again.
        const std::unique_ptr<SentBy> sent(static_cast<SentBy*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        g_clear_error(&error);
        if (auto session = sent->session.lock()) session->sendNextNotification();
      },
      std::make_unique<SentBy>(SentBy{weak_from_this()}).release());
}

void PortalSession::pointerMotionAbsolute(std::uint32_t nodeId, double x, double y) {
  const std::string handle = inputHandle();
  if (handle.empty()) return;
  notify({"NotifyPointerMotionAbsolute",
          owned(g_variant_new("(o@a{sv}udd)", handle.c_str(), noOptions(), nodeId, x, y))});
}

void PortalSession::pointerButton(std::int32_t evdevButton, bool pressed) {
  const std::string handle = inputHandle();
  if (handle.empty()) return;
  notify({"NotifyPointerButton",
          owned(g_variant_new("(o@a{sv}iu)", handle.c_str(), noOptions(), evdevButton, pressed ? 1u : 0u))});
}

void PortalSession::pointerAxisDiscrete(std::uint32_t axis, std::int32_t steps) {
  const std::string handle = inputHandle();
  if (handle.empty()) return;
  notify({"NotifyPointerAxisDiscrete",
          owned(g_variant_new("(o@a{sv}ui)", handle.c_str(), noOptions(), axis, steps))});
}

void PortalSession::keyboardKeycode(std::int32_t evdevKeycode, bool pressed) {
  const std::string handle = inputHandle();
  if (handle.empty()) return;
  notify({"NotifyKeyboardKeycode",
          owned(g_variant_new("(o@a{sv}iu)", handle.c_str(), noOptions(), evdevKeycode, pressed ? 1u : 0u))});
}

void PortalSession::keyboardKeysym(std::int32_t keysym, bool pressed) {
  const std::string handle = inputHandle();
  if (handle.empty()) return;
  notify({"NotifyKeyboardKeysym", keysymParameters(handle, keysym, pressed)});
}

}  // namespace velmoria::platform
