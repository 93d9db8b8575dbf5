// Reading what another client owns: conversions into properties of our
// window, whole or in INCR pieces.

#include <algorithm>
#include <cstring>

#include "VelmoriaPlatform/Pasteboard/PasteboardWorker.h"
#include "VelmoriaPlatform/Support/XcbReply.h"

namespace velmoria::platform {

namespace {

// The properties that receive conversions: a fixed few, used in turn, so
// that a late answer to an abandoned conversion never lands in the next one.
constexpr std::size_t kReceiveProperties = 4;
// How long a property whose transfer was abandoned is left alone.
constexpr auto kRest = std::chrono::seconds(30);

}  // namespace

// Tries the slots in turn from nextProperty_ and takes the first that is not resting. With
// nextProperty_ 3 and slot 3 resting, step 1 gives (3 + 1) % 4 = 0, and nextProperty_ becomes 1.
std::size_t PasteboardWorker::nextReceiveSlot() {
  // The clock's epoch lies in the past, so every slot is free at first.
  if (restingUntil_.empty()) restingUntil_.assign(kReceiveProperties, Clock::time_point{});
  const auto now = Clock::now();
  for (std::size_t step = 0; step < kReceiveProperties; ++step) {
    const std::size_t slot = (nextProperty_ + step) % kReceiveProperties;
    if (restingUntil_[slot] <= now) {
      nextProperty_ = slot + 1;
      return slot;
    }
  }
  // Every one rests: the one that has rested longest.
  return static_cast<std::size_t>(std::min_element(restingUntil_.begin(), restingUntil_.end()) -
                                  restingUntil_.begin());
}

// Asks the selection's owner for the target; the answer arrives later in onSelectionNotify. The
// caller sets active_ and activeDeadline_ first, as the deadline is copied from there.
void PasteboardWorker::beginConversion(xcb_atom_t target, std::size_t maxBytes) {
  Receiving receiving;
  receiving.target = target;
  receiving.maxBytes = maxBytes;
  receiving.slot = nextReceiveSlot();
  receiving.property = atom("VELMORIA_SELECTION_" + std::to_string(receiving.slot));
  receiving.deadline = activeDeadline_;
  // Whatever an earlier conversion left here must not be read as this one's answer.
  xcb_delete_property(connection_, window_, receiving.property);
  xcb_convert_selection(connection_, window_, selection_, target, receiving.property, XCB_CURRENT_TIME);
  receiving_ = std::move(receiving);
}

void PasteboardWorker::onSelectionNotify(const xcb_selection_notify_event_t* event) {
  // Late answers to an abandoned conversion are dropped here and by the property check below. Once
  // pieces are coming, a further notify is ignored.
  if (!receiving_ || receiving_->incremental || event->requestor != window_ ||
      event->selection != selection_ || event->target != receiving_->target) {
    return;
  }
  if (event->property == XCB_NONE) {
    finishReceiving(PasteboardFailure::refused);
    return;
  }
  if (event->property != receiving_->property) return;
  // The length counts 4-byte words, and the extra one makes an excess visible: for maxBytes 10 it
  // asks for 3 words, so 11 bytes come back whole and fail the length check, while 13 leave
  // bytes_after at 1.
  const std::uint32_t words =
      static_cast<std::uint32_t>(std::min<std::size_t>(receiving_->maxBytes / 4 + 1, 1u << 30));
  const auto reply = xReply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 1, window_, receiving_->property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
      nullptr));
  if (!reply || reply->type == XCB_NONE) {
    finishReceiving(PasteboardFailure::refused);
    return;
  }
  if (reply->type == atom("INCR")) {
    // The delete above tells the owner to send the first piece.
    receiving_->incremental = true;
    // The deadline starts anew here and with each piece, so it limits the gaps between pieces, not
    // the whole transfer.
    receiving_->deadline = activeDeadline_ = Clock::now() + timeout_;
    return;
  }
  receiving_->type = reply->type;
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  // A property read only in part is not deleted by the server, hence the explicit delete.
  if (reply->bytes_after > 0 || length > receiving_->maxBytes) {
    xcb_delete_property(connection_, window_, receiving_->property);
    finishReceiving(PasteboardFailure::tooLarge);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  receiving_->buffer.assign(bytes, bytes + length);
  finishReceiving(std::nullopt);
}

// Runs only for a transfer already marked incremental, which handleEvent checks. Reading deletes
// the property, and that deletion asks the owner for the next piece.
void PasteboardWorker::onReceivedPiece() {
  // This cannot wrap below zero, because a piece longer than the room is rejected before it is
  // added.
  const std::size_t room = receiving_->maxBytes - receiving_->buffer.size();
  const std::uint32_t words = static_cast<std::uint32_t>(std::min<std::size_t>(room / 4 + 1, 1u << 30));
  const auto reply = xReply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 1, window_, receiving_->property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
      nullptr));
  if (!reply) {
    finishReceiving(PasteboardFailure::refused);
    return;
  }
  if (receiving_->type == XCB_NONE) receiving_->type = reply->type;
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  if (length == 0 && reply->bytes_after == 0) {
    finishReceiving(std::nullopt);  // the zero-length piece ends the transfer
    return;
  }
  if (reply->bytes_after > 0 || length > room) {
    // We stop deleting; the owner gives up on its own.
    xcb_delete_property(connection_, window_, receiving_->property);
    finishReceiving(PasteboardFailure::tooLarge);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  receiving_->buffer.insert(receiving_->buffer.end(), bytes, bytes + length);
  receiving_->deadline = activeDeadline_ = Clock::now() + timeout_;
}

// Ends the current read, whatever its outcome, and answers the active job. For a takeover check
// any failure counts as a change, just as different bytes do; equal bytes leave count_ and
// lastOffer_ alone, so the next takeover can be checked too.
void PasteboardWorker::finishReceiving(std::optional<PasteboardFailure> failure) {
  if (!receiving_) return;
  if (failure && (*failure == PasteboardFailure::timedOut || *failure == PasteboardFailure::tooLarge)) {
    // Its owner may still write into the property: let it rest.
    xcb_delete_property(connection_, window_, receiving_->property);
    restingUntil_[receiving_->slot] = Clock::now() + kRest;
  }
  Answer answer;
  if (active_ && active_->kind == Job::Kind::verifyTakeover) {
    const bool same = !failure && lastOffer_ && receiving_->buffer == *lastOffer_->data;
    if (!same) {
      ++count_;
      lastOffer_.reset();
    }
  } else if (failure) {
    answer.failure = failure;
  } else if (active_ && active_->kind == Job::Kind::targets) {
    answer.names = targetNamesFrom(receiving_->buffer);
    answer.ok = true;
  } else {
    answer.data = std::move(receiving_->buffer);
    answer.type = atomName(receiving_->type);
    answer.ok = true;
  }
  receiving_.reset();
  finishActive(std::move(answer));
}

std::vector<std::string> PasteboardWorker::targetNamesFrom(const Bytes& data) {
  // Atoms are 4 bytes each and a remainder is dropped: 10 bytes give 2 atoms.
  std::vector<xcb_atom_t> atoms(data.size() / sizeof(xcb_atom_t));
  if (!atoms.empty()) std::memcpy(atoms.data(), data.data(), atoms.size() * sizeof(xcb_atom_t));
  std::vector<std::string> names;
  for (auto& name : atomNames(atoms)) {
    // These targets belong to the selection protocol and are not forms of the content.
    if (name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS") continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace velmoria::platform
