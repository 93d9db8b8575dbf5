// frameAck and the clipboard messages: type 6 (plain acknowledgement or the
// capability) and types 8 to 11 (put, request, content, next).
#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <variant>

#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria::wire {

namespace {

// "CLIP" and the byte 1, ahead of the capability's Boolean.
constexpr std::array<std::uint8_t, 5> capabilityMarker{0x43, 0x4C, 0x49, 0x50, 0x01};

// Result bytes of the content message; 0 means a chunk follows.
constexpr std::uint8_t resultChunk = 0;

// The chunk's bytes go out without a count of their own, since the reader takes whatever is left
// in the frame. A chunk must therefore stay the last thing written to a message.
void writeChunk(ByteWriter& body, const MirrorClipboardChunk& chunk) {
  body.u8(rawValue(chunk.format));
  body.u32(chunk.totalBytes);
  body.u32(chunk.offset);
  body.bytes(chunk.bytes);
}

MirrorClipboardChunk readChunk(ByteReader& reader) {
  const auto format = fromRaw<MirrorClipboardFormat>(reader.u8());
  if (!format) throw MirrorWire::Malformed();
  MirrorClipboardChunk chunk;
  chunk.format = *format;
  chunk.totalBytes = reader.u32();
  chunk.offset = reader.u32();
  // Everything after the 9 header bytes is chunk data, and none at all is accepted as an empty
  // chunk.
  const std::size_t count = reader.remaining();
  if (count > MirrorClipboardChunk::maxBytes) throw MirrorWire::Malformed();
  // Keeps offset plus count within 32 bits, written as a subtraction so that the check itself
  // cannot overflow. At offset 0xFFFFFFF0 at most 15 bytes may follow.
  if (count > std::numeric_limits<std::uint32_t>::max() - chunk.offset) throw MirrorWire::Malformed();
  chunk.bytes = reader.takeBytes(count);
  return chunk;
}

// The variant's indexes are sent as result bytes, so adding or moving a case would change the
// protocol. Indexes 2 to 5 are not pinned here and must be kept in step with resultForByte by
// hand.
static_assert(std::is_same_v<std::variant_alternative_t<0, MirrorClipboardContent::Case>,
                             MirrorClipboardContent::Chunk> &&
              std::is_same_v<std::variant_alternative_t<1, MirrorClipboardContent::Case>,
                             MirrorClipboardContent::Empty> &&
              std::is_same_v<std::variant_alternative_t<6, MirrorClipboardContent::Case>,
                             MirrorClipboardContent::WriteFailed> &&
              std::variant_size_v<MirrorClipboardContent::Case> == 7);

std::uint8_t resultByte(const MirrorClipboardContent& result) {
  // The case order of the content is the order of its result bytes.
  return static_cast<std::uint8_t>(result.value.index());
}

// The way back from resultByte for outcomes that carry no data. Byte 0 also gives none here,
// because the caller handles chunks before asking.
std::optional<MirrorClipboardContent> resultForByte(std::uint8_t byte) {
  switch (byte) {
    case 1:
      return MirrorClipboardContent::empty();
    case 2:
      return MirrorClipboardContent::tooLarge();
    case 3:
      return MirrorClipboardContent::denied();
    case 4:
      return MirrorClipboardContent::written();
    case 5:
      return MirrorClipboardContent::changed();
    case 6:
      return MirrorClipboardContent::writeFailed();
    default:
      return std::nullopt;
  }
}

}  // namespace

// One message type covers five frame types: each branch writes its own type byte first, then the
// fields in the order readFrameAck takes them.
void writeFrameAck(ByteWriter& body, const std::optional<MirrorClipboardMessage>& clipboard) {
  if (!clipboard) {
    body.u8(typeFrameAck);
    return;
  }
  std::visit(
      Overloaded{
          [&](const MirrorClipboardMessage::Capability& capability) {
            body.u8(typeFrameAck);
            body.bytes(capabilityMarker);
            body.boolean(capability.allowsInput);
          },
          [&](const MirrorClipboardMessage::Put& put) {
            body.u8(typeClipboardPut);
            body.u32(put.id);
            writeChunk(body, put.chunk);
          },
          [&](const MirrorClipboardMessage::Request& request) {
            body.u8(typeClipboardRequest);
            body.u32(request.id);
          },
          [&](const MirrorClipboardMessage::Content& content) {
            body.u8(typeClipboardContent);
            body.u32(content.id);
            body.u8(resultByte(content.result));
            // Only a chunk has data behind the result byte; the other outcomes end there.
            if (const auto* chunk = std::get_if<MirrorClipboardContent::Chunk>(&content.result.value)) {
              writeChunk(body, chunk->chunk);
            }
          },
          [&](const MirrorClipboardMessage::Next& next) {
            body.u8(typeClipboardNext);
            body.u32(next.id);
            body.u32(next.offset);
          },
      },
      clipboard->value);
}

// Failure comes in two forms: none means the frame is dropped, while MirrorWire::Malformed is
// thrown when fields are cut short, a chunk is invalid or a fixed layout has bytes left over.
std::optional<MirrorMessage> readFrameAck(std::uint8_t type, ByteView payload) {
  ByteReader reader(payload);
  switch (type) {
    case typeFrameAck: {
      if (payload.empty()) return MirrorMessage::frameAck();
      // Anything but the exact capability is dropped.
      if (payload.size() != capabilityMarker.size() + 1) return std::nullopt;
      // The size check above must come first: it ensures that the marker comparison stays inside
      // the payload and that the last byte is the Boolean, not part of the marker.
      if (!std::equal(capabilityMarker.begin(), capabilityMarker.end(), payload.begin())) return std::nullopt;
      const std::uint8_t allows = payload.back();
      if (allows > 1) return std::nullopt;
      return MirrorMessage::clipboard(MirrorClipboardMessage::capability(allows == 1));
    }
    case typeClipboardPut: {
      // The id gets its own statement because C++ leaves the evaluation order of arguments open;
      // read inside the call, it could be taken after the chunk.
      const std::uint32_t id = reader.u32();
      return MirrorMessage::clipboard(MirrorClipboardMessage::put(id, readChunk(reader)));
    }
    case typeClipboardRequest: {
      const std::uint32_t id = reader.u32();
      reader.expectEnd();
      return MirrorMessage::clipboard(MirrorClipboardMessage::request(id));
    }
    case typeClipboardContent: {
      const std::uint32_t id = reader.u32();
      const std::uint8_t result = reader.u8();
      if (result == resultChunk) {
        return MirrorMessage::clipboard(
            MirrorClipboardMessage::content(id, MirrorClipboardContent::chunk(readChunk(reader))));
      }
      std::optional<MirrorClipboardContent> outcome = resultForByte(result);
      // Tested before expectEnd, so an unknown result is dropped even when it brings extra bytes,
      // whereas a known one with extra bytes is malformed.
      if (!outcome) return std::nullopt;  // a result this side does not know
      reader.expectEnd();
      return MirrorMessage::clipboard(MirrorClipboardMessage::content(id, std::move(*outcome)));
    }
    case typeClipboardNext: {
      const std::uint32_t id = reader.u32();
      const std::uint32_t offset = reader.u32();
      reader.expectEnd();
      return MirrorMessage::clipboard(MirrorClipboardMessage::next(id, offset));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace velmoria::wire
