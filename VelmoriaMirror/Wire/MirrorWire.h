#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The framing of every message on a connection: a 4-byte big-endian length
// N, then N bytes made of a type byte and the type's payload. Pure functions
// without state; the caller owns the receive buffer.
struct MirrorWire final {
  MirrorWire() = delete;

  // The one error of the framing and of every payload reader. A connection
  // that meets it ends.
  struct Malformed : std::exception {
    const char* what() const noexcept override { return "malformed frame"; }
  };

  // The front of a frame as it stands on the wire.
  struct FrameHeader {
    std::uint32_t length = 0;          // the length field: type byte plus payload
    std::optional<std::uint8_t> type;  // the type byte, once it is there
    bool operator==(const FrameHeader&) const = default;
  };

  // The header of the frame at the front of `bytes`, read as far as the bytes
  // go; none while fewer than the 4 bytes of the length field are there. The
  // one reader of the framing, for the splitter and for a channel's check of
  // its first frame alike.
  static std::optional<FrameHeader> frameHeader(ByteView bytes);

  // The complete frame of one message. Writers keep every frame the system
  // builds within its type's limit; a body over 4 GiB stops the process.
  static Bytes encode(const MirrorMessage& message);

  // Removes every complete frame from the front of `buffer` and returns
  // their messages in order; frames of unknown types and payloads that are
  // to be skipped give no message. A partial frame stays in the buffer.
  // Throws Malformed as soon as a frame is impossible (its length is checked
  // once its first 5 bytes are there); the buffer then starts with that
  // frame, and messages already cut in the same call are lost.
  static std::vector<MirrorMessage> messages(Bytes& buffer);
};

}  // namespace velmoria
