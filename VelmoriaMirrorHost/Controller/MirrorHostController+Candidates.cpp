/*
 * Turns a candidate from the pair listener into a seat, or refuses it. The checks come first:
 * hosting on, current listener, known pair, no later disconnect, and a newer attempt than the
 * pair's present seat. Then the old seat goes, the new one is added and its session adopts the
 * connection. Control is granted last, unless the viewer only watches.
 */
#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

namespace {

// The first eight bytes of the stamp (all when fewer) as one big-endian number.
std::uint64_t attemptNumber(const Bytes& attempt) {
  std::uint64_t number = 0;
  // The bytes 01 02 give 1 * 256 + 2 = 258, and an empty stamp gives 0.
  for (std::size_t index = 0; index < attempt.size() && index < 8; ++index)
    number = (number << 8) | attempt[index];
  return number;
}

}  // namespace

void MirrorHostController::acceptCandidate(const std::shared_ptr<MirrorPairCandidate>& candidate) {
  const MirrorPairCandidate::Request& request = candidate->request;
  if (!enabled_ || candidate->generation != listenerGeneration_) return candidate->refuse();
  auto device = pairs_.find(request.pair);
  if (device == pairs_.end()) return candidate->refuse();
  {
    // A pair cut off at count 3 is refused when its candidate carries 2 and passes this check with
    // 3.
    std::lock_guard lock(disconnects_->lock);
    auto last = disconnects_->last.find(request.pair);
    if (last != disconnects_->last.end() && candidate->disconnectCount < last->second)
      return candidate->refuse();
  }
  const std::uint64_t attempt = attemptNumber(request.attempt);
  for (int id : order_) {
    const Seat& seat = seats_.at(id);
    if (seat.pair != request.pair) continue;
    // An equal number is refused too, so an attempt cannot replace its own seat.
    if (seat.attempt >= attempt) return candidate->refuse();
    // Removing the seat changes order_, so the loop has to end here.
    removeSeat(id, false);
    break;
  }
  const bool open = candidate->queue()->sync([&] { return candidate->isOpen(); });
  // The old seat may be gone without having been published, so this refusal publishes too.
  if (!open) {
    candidate->refuse();
    return publishConnections();
  }

  const int id = ++nextSeat_;
  MirrorHostSession::Parameters parameters;
  parameters.values = device->second.sessionValues();
  parameters.settings = options_.settings;
  parameters.input = factories_.makeInput ? factories_.makeInput() : nullptr;
  parameters.callbacks = seatCallbacks(id);
  const std::shared_ptr<MirrorHostSession> session = factories_.makeSession(std::move(parameters));
  Seat seat;
  seat.session = session;
  seat.pair = request.pair;
  seat.attempt = attempt;
  seat.connected = true;
  // The seat must exist before the adoption, since removeSeat and grantControl look it up by id.
  addSeat(id, std::move(seat));

  const MirrorCaptureSource source = request.display && *request.display != 0
                                         ? MirrorCaptureSource::display(*request.display)
                                         : MirrorCaptureSource::mainDisplay();
  // The session starts with control as the seat will have it, so that a
  // viewer who only watches is never in control, not even for a moment.
  if (request.viewing) session->setControlledAsync(false);
  if (!session->adoptPairCandidate(candidate, source, request.pair, reachability())) {
    removeSeat(id, true);
    return;
  }
  if (request.form && callbacks_.onPairForm) callbacks_.onPairForm(request.pair, *request.form);
  if (request.name && callbacks_.onPairName) callbacks_.onPairName(request.pair, *request.name);
  if (request.viewing) {
    publishConnections();
  } else {
    grantControl(id);
  }
}

}  // namespace velmoria
