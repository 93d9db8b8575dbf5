/*
 * Accepts a host session's connections and passes them on as channels. create() turns the
 * session's values into transport parameters and a platform listener; start() connects that
 * listener's events to the two handlers, which are looked up again at each event.
 */
#include "VelmoriaMirrorHost/Listener/NetworkHostListener.h"

#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostListenerError.h"
#include "VelmoriaMirrorHost/Listener/NetworkHostChannel.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria {

std::shared_ptr<NetworkHostListener> NetworkHostListener::create(const MirrorSessionValues& values) {
  platform::NetParameters parameters;
  try {
    parameters = MirrorTransport::parameters(values);
  } catch (const platform::CryptoError& error) {
    // Callers see one error type for a key that cannot be derived, with the crypto error's text
    // kept.
    throw MirrorHostListenerError(std::string("no pre-shared key: ") + error.what());
  }
  auto listener = platform::NetListener::create(std::move(parameters), values.port);
  return std::shared_ptr<NetworkHostListener>(new NetworkHostListener(std::move(listener)));
}

NetworkHostListener::NetworkHostListener(std::shared_ptr<platform::NetListener> listener)
    : listener_(std::move(listener)) {}

std::optional<std::uint16_t> NetworkHostListener::port() const {
  return listener_->port();
}

void NetworkHostListener::setChannelHandler(ChannelHandler handler) {
  onChannel_ = std::move(handler);
}

void NetworkHostListener::setStateHandler(StateHandler handler) {
  onState_ = std::move(handler);
}

void NetworkHostListener::start(std::shared_ptr<platform::DispatchQueue> queue) {
  // This object owns `listener_`, which stores both handlers, so a strong capture would keep the
  // two alive in a cycle.
  std::weak_ptr<NetworkHostListener> weak = weak_from_this();
  listener_->setNewConnectionHandler([weak, queue](std::shared_ptr<platform::NetConnection> connection) {
    auto self = weak.lock();
    // A copy, so the handler stays intact while it runs even if it replaces `onChannel_`.
    ChannelHandler handler = self ? self->onChannel_ : nullptr;
    // Never started, the connection closes as it is released here.
    if (!handler) return;
    // The channel gets the listener's own queue and is left unstarted, so the owner can set its
    // handlers before anything is read.
    handler(std::make_shared<NetworkHostChannel>(MirrorChannel::create(std::move(connection), queue)));
  });
  listener_->setStateHandler([weak](const platform::NetListenerState& state) {
    auto self = weak.lock();
    if (!self) return;
    if (StateHandler handler = self->onState_) handler(state);
  });
  listener_->start(std::move(queue));
}

void NetworkHostListener::cancel() {
  listener_->cancel();
}

}  // namespace velmoria
