#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmoria::platform {

// One connection to an X server for the capture layer, with what the layer
// needs to know of the server: its first screen, the extensions present and
// the events they number. Thread-safe as xcb is; closed when released.
class XConnection {
 public:
  // Opens `displayName` (empty: $DISPLAY). Throws CaptureError
  // (connectionFailed) when the server cannot be reached.
  static std::shared_ptr<XConnection> open(const std::string& displayName);

  // A connection kept for short queries with replies (displays, windows, the
  // pointer), opened on first use and again after it broke. Never select
  // events on it.
  static std::shared_ptr<XConnection> shared(const std::string& displayName);

  // Runs `query` on the shared connection, and once more on a new one when
  // the connection turned out broken (a server restarted under that name).
  // Throws CaptureError when the server cannot be reached.
  template <class Query>
  static auto withShared(const std::string& displayName, Query&& query) {
    auto connection = shared(displayName);
    auto result = query(*connection);
    if (!connection->hasError()) return result;
    return query(*shared(displayName));
  }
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

  // True when drawables of `depth` come as 32-bit little-endian pixels with
  // red, green and blue in bytes 2, 1 and 0 (BGRX), the layer's only format.
  bool isBgrxDepth(std::uint8_t depth) const;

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
