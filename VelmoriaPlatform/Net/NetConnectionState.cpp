/*
 * Gives access to the error inside a state and turns a TCP connect error into waiting or failed by
 * its classified kind.
 */
#include "VelmoriaPlatform/Net/NetConnectionState.h"

namespace velmoria::platform {

const NetError* NetConnectionState::error() const {
  // get_if is null for any other alternative; the returned pointer refers into this state and
  // lasts no longer.
  if (auto* failed = std::get_if<Failed>(&value)) return &failed->error;
  if (auto* waiting = std::get_if<Waiting>(&value)) return &waiting->error;
  return nullptr;
}

NetConnectionState NetConnectionState::connectFailure(const std::error_code& error) {
  NetError classified = NetError::from(error);
  switch (classified.kind) {
    case NetError::Kind::connectionRefused:
    case NetError::Kind::networkUnreachable:
    case NetError::Kind::hostUnreachable:
      return waiting(std::move(classified));
    default:
      return failed(std::move(classified));
  }
}

}  // namespace velmoria::platform
