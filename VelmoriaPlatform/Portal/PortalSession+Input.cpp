#include "VelmoriaPlatform/Portal/PortalSession.h"

namespace velmoria::platform {

void PortalSession::notify(const char* method, GVariant* parameters) {
  g_variant_ref_sink(parameters);
  {
    std::lock_guard lock(mutex_);
    if (closed_ || !started_ || !inputGranted_ || !connection_) {
      g_variant_unref(parameters);
      return;
    }
  }
  // Not waited for: one connection sends its calls in the order they are made.
  g_dbus_connection_call(connection_.get(), "org.freedesktop.portal.Desktop",
                         "/org/freedesktop/portal/desktop", "org.freedesktop.portal.RemoteDesktop", method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  g_variant_unref(parameters);
}

namespace {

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
