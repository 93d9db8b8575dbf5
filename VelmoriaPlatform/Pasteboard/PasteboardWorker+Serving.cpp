// Answering other clients' requests for what we offer.

#include <algorithm>
#include <cstring>

#include "VelmoriaPlatform/Pasteboard/PasteboardText.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardWorker.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

namespace velmoria::platform {

namespace {

// Larger data goes in INCR pieces. Well below any server's request limit,
// so that a piece never needs the big-requests extension.
constexpr std::size_t kIncrThreshold = std::size_t{256} * 1024;
constexpr std::size_t kIncrPiece = std::size_t{64} * 1024;
// A requestor that stops taking pieces for this long is given up.
constexpr auto kSendingIdle = std::chrono::seconds(10);
// The most target pairs one MULTIPLE request may ask for.
constexpr std::uint32_t kMaxMultiplePairs = 64;

}  // namespace

// The targets an item is offered as: its own representations, in order,
// and for text the older text targets too, so that clients that ask only
// for STRING, TEXT or text/plain get it.
std::vector<PasteboardWorker::Offered> PasteboardWorker::offersFor(PasteboardItem item) {
  std::vector<Offered> offers;
  const auto add = [&](const std::string& target, const std::string& type,
                       std::shared_ptr<const Bytes> data) {
    const bool present = std::any_of(offers.begin(), offers.end(),
                                     [&](const Offered& offered) { return offered.name == target; });
    const xcb_atom_t targetAtom = atom(target);
    const xcb_atom_t typeAtom = atom(type);
    if (present || targetAtom == XCB_NONE || typeAtom == XCB_NONE) return;
    offers.push_back({targetAtom, target, typeAtom, type, std::move(data)});
  };
  std::shared_ptr<const Bytes> text;
  for (auto& representation : item.representations) {
    auto data = std::make_shared<const Bytes>(std::move(representation.data));
    if (representation.type == "UTF8_STRING") text = data;
    add(representation.type, representation.type, std::move(data));
  }
  if (text) {
    add("text/plain;charset=utf-8", "text/plain;charset=utf-8", text);
    const std::string_view utf8(reinterpret_cast<const char*>(text->data()), text->size());
    add("STRING", "STRING", std::make_shared<const Bytes>(PasteboardText::latin1(utf8)));
    add("TEXT", "UTF8_STRING", text);
    add("text/plain", "text/plain", text);
  }
  return offers;
}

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
  bool converted = false;
  if (request->target == atom("MULTIPLE")) {
    converted = request->property != XCB_NONE && convertMultiple(request->requestor, property);
  } else {
    converted =
        convertInto({.requestor = request->requestor, .property = property, .target = request->target});
  }
  notifyRequestor(request, converted ? property : XCB_NONE);
}

// Puts what we have for `target` into the requestor's property (or starts an
// INCR transfer there); false when we have nothing for it.
bool PasteboardWorker::convertInto(Conversion conversion) {
  const xcb_window_t requestor = conversion.requestor;
  const xcb_atom_t property = conversion.property;
  const xcb_atom_t target = conversion.target;
  if (target == atom("TARGETS")) {
    std::vector<xcb_atom_t> targets{atom("TARGETS"), atom("TIMESTAMP"), atom("MULTIPLE")};
    for (const auto& offered : offered_) targets.push_back(offered.target);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(targets.size()), targets.data());
    return true;
  }
  if (target == atom("TIMESTAMP")) {
    const std::uint32_t time = ownTime_;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                        &time);
    return true;
  }
  const auto found = std::find_if(offered_.begin(), offered_.end(),
                                  [&](const Offered& offered) { return offered.target == target; });
  if (found == offered_.end()) return false;
  const std::size_t limit = std::min(kIncrThreshold, maxRequestBytes_ > 4096 ? maxRequestBytes_ - 1024 : 0);
  if (found->data->size() > limit) {
    beginSending(requestor, property, *found);
    return true;
  }
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, found->type, 8,
                      static_cast<std::uint32_t>(found->data->size()), found->data->data());
  return true;
}

// MULTIPLE: the requestor's property lists (target, property) pairs; each is
// converted in turn, and a target we cannot convert is replaced by None in
// the list we write back.
bool PasteboardWorker::convertMultiple(xcb_window_t requestor, xcb_atom_t property) {
  const auto reply =
      xReply(xcb_get_property_reply(connection_,
                                    xcb_get_property(connection_, 0, requestor, property,
                                                     XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxMultiplePairs * 2),
                                    nullptr));
  if (!reply || reply->format != 32) return false;
  const auto count =
      static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(xcb_atom_t);
  std::vector<xcb_atom_t> pairs(count - count % 2);
  if (pairs.empty()) return false;
  std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), pairs.size() * sizeof(xcb_atom_t));
  for (std::size_t index = 0; index < pairs.size(); index += 2) {
    const xcb_atom_t target = pairs[index];
    const xcb_atom_t into = pairs[index + 1];
    if (into == XCB_NONE || target == atom("MULTIPLE") ||
        !convertInto({.requestor = requestor, .property = into, .target = target})) {
      pairs[index] = XCB_NONE;
    }
  }
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atom("ATOM_PAIR"), 32,
                      static_cast<std::uint32_t>(pairs.size()), pairs.data());
  return true;
}

void PasteboardWorker::beginSending(xcb_window_t requestor, xcb_atom_t property, const Offered& offered) {
  // A second request into the same property replaces the first transfer.
  for (std::size_t i = sending_.size(); i-- > 0;) {
    if (sending_[i].requestor == requestor && sending_[i].property == property) {
      sending_.erase(sending_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // We learn that the requestor took a piece from its property's deletion.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, requestor, XCB_CW_EVENT_MASK, &mask);
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(offered.data->size(), UINT32_MAX));
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, atom("INCR"), 32, 1, &size);
  sending_.push_back({requestor, property, offered.type, offered.data, 0, Clock::now() + kSendingIdle});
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

std::vector<std::string> PasteboardWorker::offeredNames() const {
  std::vector<std::string> names;
  for (const auto& offered : offered_) names.push_back(offered.name);
  return names;
}

}  // namespace velmoria::platform
