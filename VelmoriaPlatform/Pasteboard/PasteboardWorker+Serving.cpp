// Answering other clients' requests for what we offer.

#include <algorithm>
#include <cstring>

#include "VelmoriaPlatform/Pasteboard/PasteboardWorker.h"

namespace velmoria::platform {

namespace {

// Larger data goes in INCR pieces. Well below any server's request limit,
// so that a piece never needs the big-requests extension.
constexpr std::size_t kIncrThreshold = std::size_t{256} * 1024;
constexpr std::size_t kIncrPiece = std::size_t{64} * 1024;
// A requestor that stops taking pieces for this long is given up.
constexpr auto kSendingIdle = std::chrono::seconds(10);

}  // namespace

void PasteboardWorker::notifyRequestor(const xcb_selection_request_event_t* request, xcb_atom_t property) {
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request->time;
  notify.requestor = request->requestor;
  notify.selection = request->selection;
  notify.target = request->target;
  notify.property = property;
  xcb_send_event(connection_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
}

void PasteboardWorker::onSelectionRequest(const xcb_selection_request_event_t* request) {
  // Clients from before ICCCM 2 leave the property out and mean the target.
  const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
  const bool current = request->time == XCB_CURRENT_TIME || request->time >= ownTime_;
  if (request->selection != selection_ || request->owner != window_ || !owned_ || !current) {
    notifyRequestor(request, XCB_NONE);
    return;
  }
  if (request->target == atom("TARGETS")) {
    std::vector<xcb_atom_t> targets{atom("TARGETS"), atom("TIMESTAMP")};
    for (const auto& offered : offered_) targets.push_back(offered.type);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(targets.size()), targets.data());
    notifyRequestor(request, property);
    return;
  }
  if (request->target == atom("TIMESTAMP")) {
    const std::uint32_t time = ownTime_;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER,
                        32, 1, &time);
    notifyRequestor(request, property);
    return;
  }
  const auto found = std::find_if(offered_.begin(), offered_.end(),
                                  [&](const Offered& offered) { return offered.type == request->target; });
  if (found == offered_.end()) {
    notifyRequestor(request, XCB_NONE);
    return;
  }
  const std::size_t limit = std::min(kIncrThreshold, maxRequestBytes_ > 4096 ? maxRequestBytes_ - 1024 : 0);
  if (found->data->size() > limit) {
    beginSending(request, property, *found);
    return;
  }
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, found->type, 8,
                      static_cast<std::uint32_t>(found->data->size()), found->data->data());
  notifyRequestor(request, property);
}

void PasteboardWorker::beginSending(const xcb_selection_request_event_t* request, xcb_atom_t property,
                                    const Offered& offered) {
  // A second request into the same property replaces the first transfer.
  for (std::size_t i = sending_.size(); i-- > 0;) {
    if (sending_[i].requestor == request->requestor && sending_[i].property == property) {
      sending_.erase(sending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // We learn that the requestor took a piece from its property's deletion.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, request->requestor, XCB_CW_EVENT_MASK, &mask);
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(offered.data->size(), UINT32_MAX));
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, atom("INCR"), 32, 1,
                      &size);
  notifyRequestor(request, property);
  sending_.push_back(
      {request->requestor, property, offered.type, offered.data, 0, Clock::now() + kSendingIdle});
}

void PasteboardWorker::onRequestorPropertyDeleted(xcb_window_t window, xcb_atom_t property) {
  const auto found = std::find_if(sending_.begin(), sending_.end(), [&](const Sending& sending) {
    return sending.requestor == window && sending.property == property;
  });
  if (found == sending_.end()) return;
  Sending& sending = *found;
  const std::size_t piece = std::min(kIncrPiece, sending.data->size() - sending.offset);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, sending.requestor, sending.property, sending.type,
                      8, static_cast<std::uint32_t>(piece), sending.data->data() + sending.offset);
  sending.offset += piece;
  // The empty piece ends the transfer on our side.
  if (piece == 0) {
    dropSending(static_cast<std::size_t>(found - sending_.begin()));
    return;
  }
  sending.deadline = Clock::now() + kSendingIdle;
}

void PasteboardWorker::dropSending(std::size_t index) {
  const xcb_window_t requestor = sending_[index].requestor;
  sending_.erase(sending_.begin() + static_cast<std::ptrdiff_t>(index));
  const bool stillSending = std::any_of(sending_.begin(), sending_.end(), [&](const Sending& sending) {
    return sending.requestor == requestor;
  });
  if (!stillSending) {
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &none);
  }
}

}  // namespace velmoria::platform
