#include "VelmoriaPlatform/Net/NetConnectionState.h"

namespace velmoria::platform {

const NetError* NetConnectionState::error() const {
  if (auto* failed = std::get_if<Failed>(&value)) return &failed->error;
  if (auto* waiting = std::get_if<Waiting>(&value)) return &waiting->error;
  return nullptr;
}

NetConnectionState NetConnectionState::connectFailure(const std::error_code& error) {
  return failed(NetError::from(error));
}

}  // namespace velmoria::platform
