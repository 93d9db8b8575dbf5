#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaPlatform/Net/NetListenerState.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}

// Where a host session accepts its viewers. NetworkHostListener is the one
// used on the network; tests may give a session others. Handlers are set
// before start() and called on the queue given to it.
class MirrorHostListening {
 public:
  using ChannelHandler = std::function<void(std::shared_ptr<MirrorHostChannel> channel)>;
  using StateHandler = std::function<void(const platform::NetListenerState& state)>;

  virtual ~MirrorHostListening() = default;

  // The bound port; none until the listener is ready.
  virtual std::optional<std::uint16_t> port() const = 0;

  // Each accepted connection as a channel: not started, no handlers.
  virtual void setChannelHandler(ChannelHandler handler) = 0;
  // Every state change, unchanged.
  virtual void setStateHandler(StateHandler handler) = 0;

  virtual void start(std::shared_ptr<platform::DispatchQueue> queue) = 0;
  virtual void cancel() = 0;
};

}  // namespace velmoria
