#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostListening.h"

namespace velmoria {

namespace platform {
class NetListener;
}

// The listener of one host session: TLS 1.2 with the one pre-shared key of
// the session's values, on the values' port, or on any free port when that
// is 0. Every accepted connection becomes a NetworkHostChannel on the start
// queue, handed over before its handshake (so a viewer with other values
// still arrives, and then fails once its channel starts); the listener adds
// nothing of its own to states and errors. A connection that arrives while
// no channel handler is set, or after the listener was released, is closed.
// Releasing the listener does not stop it: its owner cancels it.
class NetworkHostListener final : public MirrorHostListening,
                                  public std::enable_shared_from_this<NetworkHostListener> {
 public:
  // Throws MirrorHostListenerError when no key can be made from `values`.
  static std::shared_ptr<NetworkHostListener> create(const MirrorSessionValues& values);

  std::optional<std::uint16_t> port() const override;
  void setChannelHandler(ChannelHandler handler) override;
  void setStateHandler(StateHandler handler) override;
  // Installs its handlers (holding this listener weakly) and starts on `queue`.
  void start(std::shared_ptr<platform::DispatchQueue> queue) override;
  void cancel() override;

 private:
  explicit NetworkHostListener(std::shared_ptr<platform::NetListener> listener);

  const std::shared_ptr<platform::NetListener> listener_;
  // Set before start or on the start queue, read on it.
  ChannelHandler onChannel_;
  StateHandler onState_;
};

}  // namespace velmoria
