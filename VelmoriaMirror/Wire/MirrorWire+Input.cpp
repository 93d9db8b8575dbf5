// Type 7: a kind byte, then the event's fields. Coordinates and distances
// are kept as read, NaN and infinities included; the host clamps them.
#include "VelmoriaMirror/Support/Utf8.h"
#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria::wire {

namespace {

// These values go over the wire and are shared by writeInput and readInput, so changing one breaks
// exchange with peers that use the old number.
constexpr std::uint8_t kindPointer = 0;
constexpr std::uint8_t kindButton = 1;
constexpr std::uint8_t kindScroll = 2;
constexpr std::uint8_t kindKey = 3;
constexpr std::uint8_t kindText = 4;

// Takes one byte and throws when it maps to no case of E, so callers never hold an enum value
// outside its list.
template <class E>
E readEnum(ByteReader& reader) {
  const auto value = fromRaw<E>(reader.u8());
  if (!value) throw MirrorWire::Malformed();
  return *value;
}

}  // namespace

void writeInput(ByteWriter& body, const MirrorInputEvent& event) {
  body.u8(typeInput);
  std::visit(Overloaded{
                 [&](const MirrorInputEvent::Pointer& pointer) {
                   body.u8(kindPointer);
                   body.f64(pointer.x);
                   body.f64(pointer.y);
                 },
                 [&](const MirrorInputEvent::Button& button) {
                   body.u8(kindButton);
                   // With the type byte a button event takes 20 bytes: type, kind, button, down
                   // and two 8-byte coordinates.
                   body.u8(rawValue(button.button));
                   body.boolean(button.down);
                   body.f64(button.x);
                   body.f64(button.y);
                 },
                 [&](const MirrorInputEvent::Scroll& scroll) {
                   body.u8(kindScroll);
                   body.f64(scroll.dx);
                   body.f64(scroll.dy);
                   body.u8(rawValue(scroll.phase));
                 },
                 [&](const MirrorInputEvent::Key& key) {
                   body.u8(kindKey);
                   body.u16(key.code);
                   body.boolean(key.down);
                 },
                 [&](const MirrorInputEvent::Text& text) {
                   body.u8(kindText);
                   // Text has no length field and runs to the end of the frame, so nothing can be
                   // added after it.
                   body.text(text.text);
                 },
             },
             event.value);
}

// Bytes after the fields of kinds 0 to 3 are ignored; a down byte other
// than 1 reads as up.
MirrorMessage readInput(ByteView payload) {
  ByteReader reader(payload);
  // An empty payload throws here, as there is no kind byte to read.
  switch (reader.u8()) {
    case kindPointer: {
      // Reading into locals fixes the order; as call arguments, x and y could be read swapped.
      const double x = reader.f64();
      const double y = reader.f64();
      return MirrorMessage::input(MirrorInputEvent::pointer(x, y));
    }
    case kindButton: {
      const auto button = readEnum<MirrorMouseButton>(reader);
      const bool down = reader.u8() == 1;
      const double x = reader.f64();
      const double y = reader.f64();
      return MirrorMessage::input(MirrorInputEvent::button(button, down, x, y));
    }
    case kindScroll: {
      const double dx = reader.f64();
      const double dy = reader.f64();
      // The phase follows the distances, unlike the button, which precedes its coordinates.
      const auto phase = readEnum<MirrorScrollPhase>(reader);
      return MirrorMessage::input(MirrorInputEvent::scroll(dx, dy, phase));
    }
    case kindKey: {
      const std::uint16_t code = reader.u16();
      const bool down = reader.u8() == 1;
      return MirrorMessage::input(MirrorInputEvent::key(code, down));
    }
    case kindText:
      // Text with no bytes is a valid, empty event, and invalid UTF-8 is decoded lossily instead
      // of being rejected by a validity check here.
      return MirrorMessage::input(MirrorInputEvent::text(decodeLossy(reader.rest())));
    default:
      // An unknown kind is malformed, not skipped, so a new kind needs a receiver that knows it.
      throw MirrorWire::Malformed();
  }
}

}  // namespace velmoria::wire
