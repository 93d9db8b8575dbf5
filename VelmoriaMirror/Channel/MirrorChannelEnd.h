#pragma once

#include <variant>

#include "VelmoriaPlatform/Net/NetError.h"

namespace velmoria {

// Why a channel's conversation is over. The first four are the channel
// ending itself; the connection's own end comes as cancelled (its owner
// cancelled it) or as connectionFailed.
struct MirrorChannelEnd {
  // The peer sent bytes that are no frame of the protocol.
  struct MalformedFrame {
    bool operator==(const MalformedFrame&) const = default;
  };
  // The owner's first-frame check refused the first frame.
  struct FirstFrameRefused {
    bool operator==(const FirstFrameRefused&) const = default;
  };
  // The peer closed the stream.
  struct EndOfStream {
    bool operator==(const EndOfStream&) const = default;
  };
  // Receiving failed, or the connection failed, with this error.
  struct ConnectionFailed {
    platform::NetError error;
    bool operator==(const ConnectionFailed&) const = default;
  };
  // The connection was cancelled before the channel ended by itself.
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };

  using Case = std::variant<MalformedFrame, FirstFrameRefused, EndOfStream, ConnectionFailed, Cancelled>;
  Case value;

  static MirrorChannelEnd malformedFrame() { return {MalformedFrame{}}; }
  static MirrorChannelEnd firstFrameRefused() { return {FirstFrameRefused{}}; }
  static MirrorChannelEnd endOfStream() { return {EndOfStream{}}; }
  static MirrorChannelEnd connectionFailed(platform::NetError error) {
    return {ConnectionFailed{std::move(error)}};
  }
  static MirrorChannelEnd cancelled() { return {Cancelled{}}; }

  // The error of a failed connection, if that was the end.
  const platform::NetError* error() const {
    const auto* failed = std::get_if<ConnectionFailed>(&value);
    return failed ? &failed->error : nullptr;
  }

  bool operator==(const MirrorChannelEnd&) const = default;
};

}  // namespace velmoria
