// Types 16 to 21 and 25: the pairing messages, with the addresses block
// that `addresses` and `stored` carry.
#include <algorithm>
#include <cstdint>

#include "VelmoriaMirror/Support/Utf8.h"
#include "VelmoriaMirror/Wire/MirrorFrameLimits.h"
#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria::wire {

namespace {

constexpr std::size_t maxAddresses = 8;
constexpr std::size_t maxTextBytes = 255;  // each address and the name
constexpr std::size_t pairBytes = 16;
constexpr std::size_t macBytes = 16;
constexpr std::size_t publicKeyBytes = 32;
constexpr std::uint8_t formPresent = 0x01;

// Fits the block into what is left of the frame's limit: the name first,
// then as many addresses, in order, as fit.
void writeAddresses(ByteWriter& body, std::uint8_t type, const MirrorMacAddresses& addresses) {
  const std::string name = wireText(addresses.name, maxTextBytes);
  // The limit covers the type byte and payload. With the fallback of 1,024, a body holding just
  // its type byte and a name of 10 bytes, 1,024 - 1 - 4 - 10 leaves 1,009 bytes for addresses. The
  // signed type lets an overdrawn budget go negative and refuse each address instead of wrapping
  // to a huge number.
  const std::int64_t limit = MirrorFrameLimits::listed(type).value_or(1'024);
  // Less the body so far, the port, the count, the name and its length.
  std::int64_t budget =
      limit - static_cast<std::int64_t>(body.size()) - 4 - static_cast<std::int64_t>(name.size());
  // Collected before anything is written, because the count goes on the wire ahead of the
  // addresses.
  std::vector<std::string> taken;
  for (const std::string& address : addresses.addresses) {
    if (taken.size() == maxAddresses) break;
    std::string text = validUtf8(address);
    // An address is dropped whole where the name is cut, as a shortened address would be a
    // different one. It uses neither budget nor one of the eight places.
    if (text.size() > maxTextBytes) continue;  // passed over
    // The extra byte is the length written in front of the text.
    const auto cost = static_cast<std::int64_t>(text.size()) + 1;
    if (cost > budget) break;  // later, shorter addresses are not tried
    budget -= cost;
    taken.push_back(std::move(text));
  }
  body.u16(addresses.port);
  body.u8(static_cast<std::uint8_t>(taken.size()));
  for (const std::string& address : taken) {
    body.u8(static_cast<std::uint8_t>(address.size()));
    body.text(address);
  }
  body.u8(static_cast<std::uint8_t>(name.size()));
  body.text(name);
}

// Stricter than the introduction's name: invalid UTF-8 here breaks the frame, while there it only
// leaves the field unset.
std::string readText(ByteReader& reader) {
  const ByteView bytes = reader.take(reader.u8());
  std::string text(bytes.begin(), bytes.end());
  if (!isValidUtf8(text)) throw MirrorWire::Malformed();
  return text;
}

// Reads in the order writeAddresses writes: port, count, addresses, name. Leftover bytes are not
// looked for here; readPairing does that afterwards.
MirrorMacAddresses readAddresses(ByteReader& reader) {
  MirrorMacAddresses addresses;
  addresses.port = reader.u16();
  const std::uint8_t count = reader.u8();
  // Refused before any address is read: 8 passes, 9 throws.
  if (count > maxAddresses) throw MirrorWire::Malformed();
  for (std::uint8_t index = 0; index < count; ++index) addresses.addresses.push_back(readText(reader));
  addresses.name = readText(reader);
  return addresses;
}

}  // namespace

void writePairing(ByteWriter& body, const MirrorPairingMessage& message) {
  std::visit(Overloaded{
                 [&](const MirrorPairingMessage::Offer& offer) {
                   body.u8(typePairOffer);
                   // These fields go out without lengths. readPairing cuts them at 16, 16 and 32
                   // bytes, so each must have exactly its size or the ones behind it shift.
                   body.bytes(offer.pair);
                   body.bytes(offer.mac);
                   body.bytes(offer.publicKey);
                 },
                 [&](const MirrorPairingMessage::Accept& accept) {
                   body.u8(typePairAccept);
                   body.bytes(accept.pair);
                   body.bytes(accept.publicKey);
                 },
                 [&](const MirrorPairingMessage::Addresses& addresses) {
                   body.u8(typePairAddresses);
                   writeAddresses(body, typePairAddresses, addresses.addresses);
                 },
                 [&](const MirrorPairingMessage::Stored& stored) {
                   body.u8(typePairStored);
                   // Written before the block so that writeAddresses finds these bytes in the
                   // body's size and leaves that much less room for addresses.
                   body.bytes(stored.pair);
                   writeAddresses(body, typePairStored, stored.addresses);
                 },
                 [&](const MirrorPairingMessage::Form& form) {
                   body.u8(typePairForm);
                   body.u8(formPresent);
                   body.u8(rawValue(form.form));
                 },
                 [&](const MirrorPairingMessage::Busy&) { body.u8(typePairBusy); },
                 [&](const MirrorPairingMessage::Unpair&) { body.u8(typePairUnpair); },
             },
             message.value);
}

std::optional<MirrorMessage> readPairing(std::uint8_t type, ByteView payload) {
  ByteReader reader(payload);
  std::optional<MirrorPairingMessage> message;
  switch (type) {
    case typePairOffer: {
      // Taken in separate statements because C++ does not fix the order in which a call's
      // arguments are evaluated; takes inside the call could swap the fields. The cases below do
      // the same.
      Bytes pair = reader.takeBytes(pairBytes);
      Bytes mac = reader.takeBytes(macBytes);
      message =
          MirrorPairingMessage::offer(std::move(pair), std::move(mac), reader.takeBytes(publicKeyBytes));
      break;
    }
    case typePairAccept: {
      Bytes pair = reader.takeBytes(pairBytes);
      message = MirrorPairingMessage::accept(std::move(pair), reader.takeBytes(publicKeyBytes));
      break;
    }
    case typePairAddresses:
      message = MirrorPairingMessage::addresses(readAddresses(reader));
      break;
    case typePairStored: {
      Bytes pair = reader.takeBytes(pairBytes);
      message = MirrorPairingMessage::stored(std::move(pair), readAddresses(reader));
      break;
    }
    case typePairBusy:
      message = MirrorPairingMessage::busy();
      break;
    case typePairUnpair:
      message = MirrorPairingMessage::unpair();
      break;
    case typePairForm: {
      // A form message not led by 0x01 is dropped before its size is judged.
      if (reader.u8() != formPresent) return std::nullopt;
      const std::uint8_t raw = reader.u8();
      // The size is judged before the value: an unknown form with trailing bytes is malformed, one
      // of the right size is merely dropped.
      reader.expectEnd();
      const auto form = fromRaw<MirrorMacForm>(raw);
      if (!form) return std::nullopt;
      return MirrorMessage::pairing(MirrorPairingMessage::form(*form));
    }
    default:
      return std::nullopt;
  }
  // For busy and unpair this is the whole check of the payload, which must be empty.
  reader.expectEnd();
  return MirrorMessage::pairing(std::move(*message));
}

}  // namespace velmoria::wire
