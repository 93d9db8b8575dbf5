/*
 * Turns messages into length-prefixed frames and cuts a receive buffer back into messages.
 * Encoding reserves four bytes, lets the writer for the message's alternative append the type byte
 * and payload, then fills in the length. Decoding reads a header, holds its length against the
 * type's limit, waits until the frame is whole and passes the payload to the reader for that type.
 * No state survives a call, so a partial frame has to stay in the caller's buffer.
 */
#include "VelmoriaMirror/Wire/MirrorWire.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "VelmoriaMirror/Support/Utf8.h"
#include "VelmoriaMirror/Wire/MirrorFrameLimits.h"
#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria {

namespace wire {

std::string validUtf8(std::string_view text) {
  return isValidUtf8(text) ? std::string(text) : decodeLossy(text);
}

std::string wireText(std::string_view text, std::size_t maxBytes) {
  if (isValidUtf8(text)) return cutToBytes(text, maxBytes);
  // Repaired first and cut second: replacing bad bytes can lengthen the text, so the other order
  // could exceed maxBytes.
  return cutToBytes(decodeLossy(text), maxBytes);
}

void stopProcess(const char* why) {
  std::fprintf(stderr, "MirrorWire: %s\n", why);
  std::abort();
}

}  // namespace wire

namespace {

using namespace wire;

void writeBody(ByteWriter& body, const MirrorMessage& message) {
  std::visit(
      Overloaded{
          [&](const MirrorMessage::Video& video) { writeVideo(body, video.frame); },
          [&](const MirrorMessage::Volume& volume) { writeVolume(body, volume.message); },
          [&](const MirrorMessage::FrameAck& ack) { writeFrameAck(body, ack.clipboard); },
          [&](const MirrorMessage::Input& input) { writeInput(body, input.event); },
          [&](const MirrorMessage::Introduction& intro) { writeIntroduction(body, intro.introduction); },
          [&](const MirrorMessage::Pairing& pairing) { writePairing(body, pairing.message); },
          [&](const MirrorMessage::Displays& displays) { writeDisplays(body, displays.list); },
          [&](const MirrorMessage::Control& control) {
            body.u8(typeControl);
            body.boolean(control.controls);
          },
          [&](const MirrorMessage::KeyFrameRequest&) { body.u8(typeIntroduction); },
          [&](const MirrorMessage::TakeControl&) { body.u8(typeTakeControl); },
      },
      message.value);
}

// One frame body: the type byte and its payload. None for a frame to skip.
std::optional<MirrorMessage> decodeBody(std::uint8_t type, ByteView payload) {
  switch (type) {
    case typeVideo:
      return readVideo(payload);
    case typeIntroduction:
      return readIntroduction(payload);
    case typeFrameAck:
    case typeClipboardPut:
    case typeClipboardRequest:
    case typeClipboardContent:
    case typeClipboardNext:
      return readFrameAck(type, payload);
    case typeInput:
      return readInput(payload);
    case typeDisplays:
      return readDisplays(payload);
    case typePairOffer:
    case typePairAccept:
    case typePairAddresses:
    case typePairBusy:
    case typePairUnpair:
    case typePairStored:
    case typePairForm:
      return readPairing(type, payload);
    case typeControl: {
      // Exactly one byte, 0 or 1; an empty payload is as malformed as a 2.
      if (payload.size() != 1 || payload[0] > 1) throw MirrorWire::Malformed();
      return MirrorMessage::control(payload[0] == 1);
    }
    case typeTakeControl:
      if (!payload.empty()) throw MirrorWire::Malformed();
      return MirrorMessage::takeControl();
    case typeVolume:
      return readVolume(payload);
    default:
      return std::nullopt;  // never sent; skipped
  }
}

// Removes the frames consumed so far from the buffer once, however the call
// ends, so the splitter stays linear and a throw leaves the offending frame
// at the front.
class ConsumedPrefix {
 public:
  explicit ConsumedPrefix(Bytes& buffer) : buffer_(buffer) {}
  // Needs an offset within the buffer. The splitter keeps to that by advancing only past frames
  // that are completely there; an offset of 0 erases nothing.
  ~ConsumedPrefix() { buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset)); }
  ConsumedPrefix(const ConsumedPrefix&) = delete;
  ConsumedPrefix& operator=(const ConsumedPrefix&) = delete;

  std::size_t offset = 0;

 private:
  Bytes& buffer_;
};

}  // namespace

std::optional<MirrorWire::FrameHeader> MirrorWire::frameHeader(ByteView bytes) {
  if (bytes.size() < 4) return std::nullopt;
  FrameHeader header;
  // Each byte is widened before its shift, because a plain byte would be promoted to a signed int
  // and shifting by 24 could reach the sign bit. 00 00 01 02 gives 258.
  header.length = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                  static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
  if (bytes.size() >= 5) header.type = bytes[4];
  return header;
}

Bytes MirrorWire::encode(const MirrorMessage& message) {
  Bytes frame(4, 0);  // room for the length field
  ByteWriter body(frame);
  writeBody(body, message);
  // The type byte and payload, without the four reserved bytes in front.
  const std::size_t length = body.size();
  if (length > std::numeric_limits<std::uint32_t>::max()) wire::stopProcess("frame body longer than 4 GiB");
  // Shifts of 24, 16, 8 and 0 put the most significant byte first, as frameHeader reads it.
  for (int index = 0; index < 4; ++index)
    frame[index] = static_cast<std::uint8_t>(length >> (24 - 8 * index));
  return frame;
}

std::vector<MirrorMessage> MirrorWire::messages(Bytes& buffer) {
  std::vector<MirrorMessage> messages;
  ConsumedPrefix consumed(buffer);
  while (const auto header = frameHeader(ByteView(buffer).subspan(consumed.offset))) {
    const std::uint8_t* frame = buffer.data() + consumed.offset;
    const std::size_t available = buffer.size() - consumed.offset;
    const std::uint32_t length = header->length;
    // A frame has at least its type byte. Letting 0 through would also make length - 1 below wrap
    // around.
    if (length == 0) throw Malformed();
    if (header->type && length > MirrorFrameLimits::maxLength(*header->type)) throw Malformed();
    // The header took four bytes, so the subtraction cannot wrap. Once past this line at least
    // five bytes are there, which is why the type can be read without a check.
    if (available - 4 < length) break;
    if (auto message = decodeBody(*header->type, ByteView(frame + 5, length - 1))) {
      messages.push_back(std::move(*message));
    }
    // Skipped frames are passed over here as well. When decodeBody throws, this line is not
    // reached and the frame stays at the front.
    consumed.offset += 4 + static_cast<std::size_t>(length);
  }
  return messages;
}

}  // namespace velmoria
