#include "VelmoriaPlatform/Input/XTestKeyboard.h"

#include "VelmoriaPlatform/Input/XkbHeader.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace velmoria::platform::XTestKeyboard {

namespace {

// Device ids of X input devices stay below 128 (the XI2 limit of the server).
constexpr std::uint16_t lastDeviceId = 127;

// The device name of a GetDeviceInfo reply. xcb's accessor for it is off by
// the reply's padding, so the name is read where the protocol puts it: right
// after the nameLen field.
std::string deviceNameOf(const xcb_xkb_get_device_info_reply_t* reply) {
  const std::size_t replyBytes = 32 + static_cast<std::size_t>(reply->length) * 4;
  const std::size_t offset = offsetof(xcb_xkb_get_device_info_reply_t, nameLen) + sizeof(reply->nameLen);
  if (offset + reply->nameLen > replyBytes) return {};
  return std::string(reinterpret_cast<const char*>(reply) + offset, reply->nameLen);
}

}  // namespace

bool useXkb(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (extension == nullptr || !extension->present) return false;
  const auto reply = xReply(xcb_xkb_use_extension_reply(
      connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
  return reply && reply->supported;
}

std::optional<std::uint16_t> findDevice(xcb_connection_t* connection, const std::string& name) {
  // Ask about every id at once, then read the answers; ids that are no
  // keyboard answer with an error, which is dropped.
  std::array<xcb_xkb_get_device_info_cookie_t, lastDeviceId + 1> cookies{};
  for (std::uint16_t id = 0; id <= lastDeviceId; ++id) {
    cookies[id] = xcb_xkb_get_device_info(connection, id, 0, 0, 0, 0, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                          XCB_XKB_ID_DFLT_XI_ID);
  }
  std::optional<std::uint16_t> found;
  for (std::uint16_t id = 0; id <= lastDeviceId; ++id) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = xReply(xcb_xkb_get_device_info_reply(connection, cookies[id], &error));
    std::free(error);
    if (reply && !found && deviceNameOf(reply.get()) == name) found = reply->deviceID;
  }
  return found;
}

bool repeats(xcb_connection_t* connection, std::uint16_t device) {
  const auto reply =
      xReply(xcb_xkb_get_controls_reply(connection, xcb_xkb_get_controls(connection, device), nullptr));
  if (!reply) return false;
  if ((reply->enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS) == 0) return false;
  return std::any_of(std::begin(reply->perKeyRepeat), std::end(reply->perKeyRepeat),
                     [](std::uint8_t bits) { return bits != 0; });
}

std::optional<PerKeyRepeat> perKeyRepeat(xcb_connection_t* connection, std::uint16_t device) {
  const auto reply =
      xReply(xcb_xkb_get_controls_reply(connection, xcb_xkb_get_controls(connection, device), nullptr));
  if (!reply) return std::nullopt;
  PerKeyRepeat bits{};
  std::copy(std::begin(reply->perKeyRepeat), std::end(reply->perKeyRepeat), bits.begin());
  return bits;
}

bool setPerKeyRepeat(xcb_connection_t* connection, std::uint16_t device, const PerKeyRepeat& bits) {
  const xcb_void_cookie_t cookie = xcb_xkb_set_controls_checked(
      connection, device, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, XCB_XKB_CONTROL_PER_KEY_REPEAT, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, bits.data());
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  const bool ok = error == nullptr;
  std::free(error);
  return ok;
}

bool stopRepeat(xcb_connection_t* connection, std::uint16_t device) {
  return setPerKeyRepeat(connection, device, PerKeyRepeat{});
}

}  // namespace velmoria::platform::XTestKeyboard
