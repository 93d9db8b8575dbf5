#include "VelmoriaPlatform/Capture/DisplayChangeWatcher.h"

#include <xcb/randr.h>

namespace velmoria::platform {

std::unique_ptr<DisplayChangeWatcher> DisplayChangeWatcher::start(const std::string& displayName,
                                                                  Handler handler) {
  auto connection = XConnection::open(displayName);
  xcb_connection_t* c = connection->get();
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, connection->root(), XCB_CW_EVENT_MASK, &mask);
  if (connection->randrEvent()) {
    xcb_randr_select_input(c, connection->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  connection->flush();
  std::unique_ptr<DisplayChangeWatcher> watcher(
      new DisplayChangeWatcher(std::move(connection), std::move(handler)));
  const DisplayChangeWatcher* self = watcher.get();
  watcher->reader_ = std::make_unique<XEventThread>(
      watcher->connection_, [self](const xcb_generic_event_t& event) { self->handle(event); }, nullptr);
  return watcher;
}

DisplayChangeWatcher::DisplayChangeWatcher(std::shared_ptr<XConnection> connection, Handler handler)
    : connection_(std::move(connection)), handler_(std::move(handler)) {}

DisplayChangeWatcher::~DisplayChangeWatcher() {
  if (reader_) reader_->stop();
}

void DisplayChangeWatcher::handle(const xcb_generic_event_t& event) const {
  const std::uint8_t type = event.response_type & 0x7f;
  bool change = false;
  if (type == XCB_CONFIGURE_NOTIFY) {
    change = reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == connection_->root();
  } else if (auto randr = connection_->randrEvent()) {
    if (type == *randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
      change = true;
    } else if (type == *randr + XCB_RANDR_NOTIFY) {
      const auto subCode = reinterpret_cast<const xcb_randr_notify_event_t&>(event).subCode;
      change = subCode == XCB_RANDR_NOTIFY_CRTC_CHANGE || subCode == XCB_RANDR_NOTIFY_OUTPUT_CHANGE;
    }
  }
  if (change && handler_) handler_(Phase::finished);
}

}  // namespace velmoria::platform
