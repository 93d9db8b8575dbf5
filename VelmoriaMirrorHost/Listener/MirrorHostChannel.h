#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Net/NetConnectionState.h"
#include "VelmoriaPlatform/Net/NetError.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

// A host session's view of one viewer connection: its candidates and its
// adopted channel. NetworkHostChannel (a MirrorChannel) is the one used on
// the network; tests may give a session others.
//
// Handlers are called on the channel's own queue. They may be set from any
// thread: off that queue the change is made there, later, so a handler
// cleared from elsewhere may still be called once; owners check in the
// handler that the channel is still theirs.
class MirrorHostChannel {
 public:
  using MessageHandler = std::function<void(MirrorMessage message)>;
  using StateHandler = std::function<void(const platform::NetConnectionState& state)>;
  using SendCompletion = std::function<void(Result<void, platform::NetError> result)>;

  virtual ~MirrorHostChannel() = default;

  // The remote endpoint as text ("192.0.2.4:50123", "[::1]:50123").
  virtual std::string endpointDescription() const = 0;

  virtual void setMessageHandler(MessageHandler handler) = 0;
  virtual void setStateHandler(StateHandler handler) = 0;

  // Once: runs the handshake and starts reading.
  virtual void start() = 0;
  // Callable from any thread; `completion` runs on the channel's queue once
  // the message was written or could not be.
  virtual void send(const MirrorMessage& message, SendCompletion completion = nullptr) = 0;
  // Closes the connection; the state handler then hears cancelled.
  virtual void cancel() = 0;

  // The 32-byte TLS exporter value both ends of this connection share; none
  // before the handshake completed. May wait for the channel's queue, so it
  // is asked only from a queue the channel's queue never waits for.
  virtual std::optional<Bytes> channelBinding() const = 0;
};

}  // namespace velmoria
