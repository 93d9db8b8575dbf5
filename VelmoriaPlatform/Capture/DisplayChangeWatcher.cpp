/*
 * Turns X events on the root window into handler calls. start() selects the events on a new
 * connection and gives that connection to an XEventThread, whose callback drops whatever
 * isDisplayChange rejects and asks DisplayChangeBursts whether a new burst begins. The one piece
 * of state shared between callback and watcher is the released flag, which the destructor sets
 * before it stops the thread.
 */
#include "VelmoriaPlatform/Capture/DisplayChangeWatcher.h"

#include "VelmoriaPlatform/Capture/DisplayChangeBursts.h"

#include <xcb/randr.h>

#include <optional>

namespace velmoria::platform {

namespace {

bool isDisplayChange(const xcb_generic_event_t& event, xcb_window_t root, std::optional<std::uint8_t> randr) {
  // The top bit only marks events sent by another client with SendEvent; left in, it would keep
  // such an event from matching.
  const std::uint8_t type = event.response_type & 0x7f;
  if (type == XCB_CONFIGURE_NOTIFY) {
    return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == root;
  }
  if (!randr) return false;
  // RandR event codes are offsets from a base the server assigns, so they are compared as base
  // plus offset.
  if (type == *randr + XCB_RANDR_SCREEN_CHANGE_NOTIFY) return true;
  if (type == *randr + XCB_RANDR_NOTIFY) {
    const auto subCode = reinterpret_cast<const xcb_randr_notify_event_t&>(event).subCode;
    return subCode == XCB_RANDR_NOTIFY_CRTC_CHANGE || subCode == XCB_RANDR_NOTIFY_OUTPUT_CHANGE;
  }
  return false;
}

}  // namespace

std::unique_ptr<DisplayChangeWatcher> DisplayChangeWatcher::start(XConnectionService& service,
                                                                  Handler handler) {
  auto connection = service.openConnection();
  xcb_connection_t* c = connection->get();
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, connection->root(), XCB_CW_EVENT_MASK, &mask);
  if (connection->randrEvent()) {
    xcb_randr_select_input(c, connection->root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  // xcb buffers requests; unflushed, the selections might not reach the server and no event would
  // come.
  connection->flush();
  std::unique_ptr<DisplayChangeWatcher> watcher(new DisplayChangeWatcher());
  // The reader holds copies of what it needs, never the watcher.
  const xcb_window_t root = connection->root();
  const auto randr = connection->randrEvent();
  watcher->reader_ = std::make_unique<XEventThread>(
      connection,
      [root, randr, handler = std::move(handler), bursts = DisplayChangeBursts(burstGap),
       released = watcher->released_](const xcb_generic_event_t& event) mutable {
        if (!handler || !isDisplayChange(event, root, randr)) return;
        // With notices at 0, 300 and 2000 ms, the first and third begin a burst, the second only
        // finishes.
        if (bursts.begins(DisplayChangeBursts::Clock::now())) {
          handler(Phase::beginning);
          if (released->load()) return;
        }
        handler(Phase::finished);
      },
      nullptr);
  return watcher;
}

DisplayChangeWatcher::~DisplayChangeWatcher() {
  // Set before stop(), so a handler that destroys the watcher during `beginning` finds the flag
  // set when it returns.
  released_->store(true);
  if (reader_) reader_->stop();
}

}  // namespace velmoria::platform
