// Type 24: a sub-type byte, then the volume message's fields.
#include <algorithm>

#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria::wire {

namespace {

constexpr std::uint8_t subSubscribe = 0;
constexpr std::uint8_t subSupport = 1;
constexpr std::uint8_t subRequest = 2;
constexpr std::uint8_t subResult = 3;
constexpr std::uint8_t subState = 4;

// Lies outside 0 to 100, so it can mark a missing level without clashing with a real one.
constexpr std::uint8_t unknownLevel = 255;
constexpr std::uint8_t maxLevel = 100;

// Stricter than the key-frame byte of a video frame, where a value above 1 simply counts as false.
bool readBoolean(ByteReader& reader) {
  const std::uint8_t byte = reader.u8();
  if (byte > 1) throw MirrorWire::Malformed();
  return byte == 1;
}

}  // namespace

void writeVolume(ByteWriter& body, const MirrorVolumeMessage& message) {
  body.u8(typeVolume);
  std::visit(Overloaded{
                 [&](const MirrorVolumeMessage::Subscribe&) { body.u8(subSubscribe); },
                 [&](const MirrorVolumeMessage::Support& support) {
                   body.u8(subSupport);
                   body.u8(support.support.rawValue);
                 },
                 [&](const MirrorVolumeMessage::Request& request) {
                   body.u8(subRequest);
                   body.u32(request.id);
                   body.u8(rawValue(request.action));
                 },
                 [&](const MirrorVolumeMessage::Result& result) {
                   body.u8(subResult);
                   body.u32(result.id);
                   body.boolean(result.succeeded);
                 },
                 [&](const MirrorVolumeMessage::State& state) {
                   body.u8(subState);
                   body.boolean(state.state.muted);
                   // A level assigned past the state's initialiser is still sent as a percentage.
                   body.u8(state.state.level ? std::min(*state.state.level, maxLevel) : unknownLevel);
                 },
             },
             message.value);
}

// Sub-types and actions this side does not know drop the frame; the known
// sub-types have a fixed size.
std::optional<MirrorMessage> readVolume(ByteView payload) {
  ByteReader reader(payload);
  std::optional<MirrorVolumeMessage> message;
  // An unknown sub-type returns none straight away, whatever its length, as its layout cannot be
  // judged.
  switch (reader.u8()) {
    case subSubscribe:
      message = MirrorVolumeMessage::subscribe();
      break;
    case subSupport:
      // The byte is handed on as received; unlike an action, an unfamiliar value does not drop the
      // frame here.
      message = MirrorVolumeMessage::support(MirrorVolumeSupport(reader.u8()));
      break;
    case subRequest: {
      const std::uint32_t id = reader.u32();
      const std::uint8_t action = reader.u8();
      // The size is checked before the action is looked up. An unknown action in a frame of the
      // right size is dropped, while a frame of the wrong size throws even if its action is
      // unknown too.
      reader.expectEnd();
      const auto known = fromRaw<MirrorVolumeAction>(action);
      if (!known) return std::nullopt;
      message = MirrorVolumeMessage::request(id, *known);
      break;
    }
    case subResult: {
      // Read in its own statement, since argument order is not fixed in C++ and the result byte
      // could otherwise be read ahead of the id.
      const std::uint32_t id = reader.u32();
      message = MirrorVolumeMessage::result(id, readBoolean(reader));
      break;
    }
    case subState: {
      // The muted byte comes first on the wire, so it has to be read before the level, although
      // the state's constructor takes them the other way round.
      const bool muted = readBoolean(reader);
      const std::uint8_t level = reader.u8();
      // 0 to 100 and 255 pass; 101 to 254 throw.
      if (level > maxLevel && level != unknownLevel) throw MirrorWire::Malformed();
      message = MirrorVolumeMessage::state(MirrorVolumeState(
          level == unknownLevel ? std::nullopt : std::optional<std::uint8_t>(level), muted));
      break;
    }
    default:
      return std::nullopt;
  }
  // The other known sub-types have their size checked only here; for a request this repeats a
  // check already passed.
  reader.expectEnd();
  return MirrorMessage::volume(*message);
}

}  // namespace velmoria::wire
