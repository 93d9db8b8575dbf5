// The clipboard receiver fed a sequence of chunks taken from the input, with
// its promises checked after every chunk. Input: a format byte and a 4-byte
// total for "proper" chunks, then operations, each led by one byte:
//   op % 4 == 0: the chunk the receiver expects next (offset and length from
//                its state), its bytes from the input;
//   op % 4 == 1: an arbitrary chunk: format byte, total, offset, 2-byte length, bytes;
//   op % 4 == 2: the expected chunk with one field nudged by a signed byte;
//   op % 4 == 3: a new receiver (the next operation).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "VelmoriaMirror/Clipboard/MirrorClipboardReceiver.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardTransfer.h"

using namespace velmoria;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  explicit Input(ByteView bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  std::uint8_t byte() { return take(1).empty() ? 0 : bytes_taken_.front(); }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int index = 0; index < 4; ++index) value = value << 8 | byte();
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
  // Up to `count` bytes; fewer when the input runs out.
  ByteView take(std::size_t count) {
    const std::size_t available = count < bytes_.size() ? count : bytes_.size();
    bytes_taken_ = bytes_.first(available);
    bytes_ = bytes_.subspan(available);
    return bytes_taken_;
  }

 private:
  ByteView bytes_;
  ByteView bytes_taken_;
};

MirrorClipboardFormat formatOf(std::uint8_t byte) {
  return byte & 1 ? MirrorClipboardFormat::png : MirrorClipboardFormat::text;
}

MirrorClipboardChunk expectedChunk(const MirrorClipboardReceiver& receiver, MirrorClipboardFormat format,
                                   std::uint32_t total, Input& input) {
  const auto offset = static_cast<std::uint32_t>(receiver.bytes.size());
  const std::uint32_t remaining = offset <= total ? total - offset : 0;
  const std::uint32_t length =
      remaining < MirrorClipboardChunk::maxBytes ? remaining : MirrorClipboardChunk::maxBytes;
  const ByteView bytes = input.take(length);
  return {format, total, offset, Bytes(bytes.begin(), bytes.end())};
}

// A received value must survive being sent again through a fresh transfer.
void checkRoundTrip(const MirrorClipboardValue& value) {
  try {
    auto [format, bytes] = value.encoded();  // what was accepted must also encode
    const MirrorClipboardTransfer transfer{format, std::move(bytes)};
    MirrorClipboardReceiver receiver;
    std::uint32_t offset = 0;
    for (;;) {
      const auto chunk = transfer.chunk(offset);
      require(chunk.has_value());
      if (auto received = receiver.receive(*chunk)) {
        require(*received == value);
        require(!transfer.chunk(chunk->end()) || chunk->end() == 0);
        return;
      }
      offset = chunk->end();
    }
  } catch (const MirrorClipboardRejection&) {
    std::abort();  // a value once accepted was refused on the way back
  }
}

void receiveOne(MirrorClipboardReceiver& receiver, const MirrorClipboardChunk& chunk) {
  const MirrorClipboardReceiver before = receiver;
  std::optional<MirrorClipboardValue> value;
  try {
    value = receiver.receive(chunk);
  } catch (const MirrorClipboardRejection&) {
    // Refused before completion: untouched. Refused on completion: finished and emptied.
    const bool completedNow = receiver.finished && !before.finished;
    require(completedNow ? receiver.bytes.empty() : receiver == before);
    require(!completedNow || chunk.isLast());
    return;
  }
  require(!before.finished);
  require(chunk.totalBytes <= maxBytes(chunk.format));
  Bytes expected = before.bytes;
  expected.insert(expected.end(), chunk.bytes.begin(), chunk.bytes.end());
  require(receiver.format == chunk.format && receiver.totalBytes == chunk.totalBytes);
  if (!value) {
    require(!receiver.finished && receiver.bytes == expected && !chunk.isLast());
    require(chunk.bytes.size() == MirrorClipboardChunk::maxBytes);
    return;
  }
  require(receiver.finished && receiver.bytes.empty() && expected.size() == chunk.totalBytes);
  if (const auto* text = std::get_if<MirrorClipboardValue::Text>(&value->value)) {
    require(chunk.format == MirrorClipboardFormat::text &&
            Bytes(text->text.begin(), text->text.end()) == expected);
  } else {
    require(chunk.format == MirrorClipboardFormat::png &&
            std::get<MirrorClipboardValue::Png>(value->value).data == expected);
  }
  checkRoundTrip(*value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(ByteView(data, size));
  const MirrorClipboardFormat format = formatOf(input.byte());
  const std::uint32_t total = input.u32();
  MirrorClipboardReceiver receiver;
  while (!input.empty()) {
    const std::uint8_t op = input.byte();
    switch (op % 4) {
      case 0:
        receiveOne(receiver, expectedChunk(receiver, format, total, input));
        break;
      case 1: {
        MirrorClipboardChunk chunk;
        chunk.format = formatOf(input.byte());
        chunk.totalBytes = input.u32();
        chunk.offset = input.u32();
        const ByteView bytes = input.take(input.u16() % (MirrorClipboardChunk::maxBytes + 16));
        chunk.bytes.assign(bytes.begin(), bytes.end());
        if (std::uint64_t{chunk.offset} + chunk.bytes.size() > UINT32_MAX) break;  // end() must fit 32 bits
        receiveOne(receiver, chunk);
        break;
      }
      case 2: {
        const std::uint8_t field = input.byte();
        const auto delta = static_cast<std::int8_t>(input.byte());
        MirrorClipboardChunk chunk = expectedChunk(receiver, format, total, input);
        switch (field % 4) {
          case 0:
            chunk.format = chunk.format == MirrorClipboardFormat::text ? MirrorClipboardFormat::png
                                                                       : MirrorClipboardFormat::text;
            break;
          case 1:
            chunk.totalBytes += static_cast<std::uint32_t>(delta);
            break;
          case 2:
            chunk.offset += static_cast<std::uint32_t>(delta);
            break;
          case 3:
            chunk.bytes.resize(delta < 0 && static_cast<std::size_t>(-delta) > chunk.bytes.size()
                                   ? 0
                                   : chunk.bytes.size() + delta);
            break;
        }
        if (std::uint64_t{chunk.offset} + chunk.bytes.size() > UINT32_MAX) break;
        receiveOne(receiver, chunk);
        break;
      }
      case 3:
        receiver = MirrorClipboardReceiver();
        break;
    }
  }
  return 0;
}
