#pragma once

#include <xcb/xcb.h>

#include "VelmoriaPlatform/Capture/PixelFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmoria::platform {

// One connection to an X server for the capture layer, with what the layer
// needs to know of the server: its screen, the extensions present and the
// events they number, and how its pictures are laid out. Thread-safe as xcb
// is; closed when released. Made through an XConnectionService, which knows
// the display to reach.
class XConnection {
 public:
  // Opens `displayName` (":1"; empty: xcb's default, $DISPLAY). Throws
  // CaptureError (connectionFailed) when the server cannot be reached.
  static std::shared_ptr<XConnection> open(const std::string& displayName);

  ~XConnection();

  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  bool hasError() const { return xcb_connection_has_error(connection_) != 0; }

  // Extensions; each has been initialised (its version query made).
  bool hasShm() const { return shm_; }
  bool hasRandrMonitors() const { return randrEvent_.has_value(); }
  bool hasDamage() const { return damageEvent_.has_value(); }
  bool hasXfixes() const { return xfixes_; }
  bool hasComposite() const { return composite_; }

  // First event codes of RandR and Damage, when present.
  std::optional<std::uint8_t> randrEvent() const { return randrEvent_; }
  std::optional<std::uint8_t> damageEvent() const { return damageEvent_; }

  // The PixelFormat of drawables of `depth` shown through `visual` (the
  // screen's root visual when none): depths 24 and 32 as BGRX, 30 as
  // X2RGB10, 16 as RGB565, with the server's usual byte order and row
  // padding. Throws CaptureError (unsupportedFormat) naming the depth for
  // anything else.
  PixelFormat pixelFormat(std::uint8_t depth, std::optional<xcb_visualid_t> visual = std::nullopt) const;

  // The text of an atom; empty when the server does not know it.
  std::string atomName(xcb_atom_t atom) const;

  // Sends pending requests.
  void flush() const { xcb_flush(connection_); }

 private:
  XConnection(xcb_connection_t* connection, xcb_screen_t* screen);
  void queryExtensions();

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  bool shm_ = false;
  bool xfixes_ = false;
  bool composite_ = false;
  std::optional<std::uint8_t> randrEvent_;
  std::optional<std::uint8_t> damageEvent_;
};

}  // namespace velmoria::platform
