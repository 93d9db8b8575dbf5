// Type 5: a list of entries, each a 4-byte ASCII tag, a 1-byte value length
// and the value. An empty payload is a key-frame request.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <vector>

#include "VelmoriaMirror/Support/Utf8.h"
#include "VelmoriaMirror/Wire/MirrorWirePayloads.h"

namespace velmoria::wire {

namespace {

using Tag = std::array<std::uint8_t, 4>;

// The array reference of size five takes only literals of four letters plus the terminating NUL,
// which is left out; a literal of another length does not compile.
constexpr Tag tag(const char (&text)[5]) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

constexpr Tag tagPair = tag("PAIR");
constexpr Tag tagProof = tag("PRV1");
constexpr Tag tagDisplay = tag("DISP");
constexpr Tag tagShowAll = tag("ALL1");
constexpr Tag tagViewing = tag("VIEW");
constexpr Tag tagQuality = tag("QUAL");
constexpr Tag tagForm = tag("FORM");
constexpr Tag tagName = tag("NAME");

constexpr std::uint8_t present = 0x01;  // leads every value but the proof's
constexpr std::size_t maxNameBytes = 64;

void writeEntry(ByteWriter& body, const Tag& entryTag, const Bytes& value) {
  // The length travels in one byte, so 255 is the largest size that fits. Without this stop the
  // cast below would wrap 256 to 0, and the reader would take the value's bytes for further
  // entries.
  if (value.size() > std::numeric_limits<std::uint8_t>::max())
    stopProcess("introduction value of 256 bytes or more");
  body.bytes(entryTag);
  body.u8(static_cast<std::uint8_t>(value.size()));
  body.bytes(value);
}

// An empty list gives the single byte 01, the form isPresentFlag accepts for the ALL1 and VIEW
// entries.
Bytes flagged(std::initializer_list<std::uint8_t> rest) {
  Bytes value;
  value.reserve(1 + rest.size());
  value.push_back(present);
  for (const std::uint8_t byte : rest) value.push_back(byte);
  return value;
}

bool isPresentFlag(ByteView value) {
  return value.size() == 1 && value[0] == present;
}

// The introduction an entry list describes; none when the list is invalid.
std::optional<MirrorIntroduction> parse(ByteView payload) {
  MirrorIntroduction introduction;
  // Unknown tags are remembered as well, so a repeated tag makes the list invalid even when this
  // reader has no use for it.
  std::vector<Tag> seen;
  ByteReader reader(payload);
  while (!reader.atEnd()) {
    if (reader.remaining() < 5) return std::nullopt;  // tag or length byte missing
    Tag entryTag;
    const ByteView tagBytes = reader.take(4);
    std::copy(tagBytes.begin(), tagBytes.end(), entryTag.begin());
    const std::uint8_t length = reader.u8();
    // Sizes are checked before each take, so a cut-off entry yields none here, which
    // readIntroduction turns into a key-frame request.
    if (length > reader.remaining()) return std::nullopt;
    const ByteView value = reader.take(length);
    if (std::find(seen.begin(), seen.end(), entryTag) != seen.end()) return std::nullopt;
    seen.push_back(entryTag);

    // Bad content under PAIR or PRV1 voids the whole list. In the branches from DISP on it only
    // leaves that field unset, and parsing goes on.
    if (entryTag == tagPair) {
      if (value.size() != 2 || value[0] != present) return std::nullopt;
      const auto kind = fromRaw<MirrorDeviceKind>(value[1]);
      if (!kind) return std::nullopt;
      introduction.pairing = kind;
    } else if (entryTag == tagProof) {
      // 16 bytes of pair, 8 of attempt and 32 of proof make 56.
      if (value.size() != 56) return std::nullopt;
      introduction.proof = MirrorPairProof{Bytes(value.begin(), value.begin() + 16),
                                           Bytes(value.begin() + 16, value.begin() + 24),
                                           Bytes(value.begin() + 24, value.end())};
    } else if (entryTag == tagDisplay) {
      if (value.size() == 5 && value[0] == present) {
        ByteReader display(value.subspan(1));
        introduction.display = display.u32();
      }
    } else if (entryTag == tagShowAll) {
      if (isPresentFlag(value)) introduction.showAll = true;
    } else if (entryTag == tagViewing) {
      if (isPresentFlag(value)) introduction.viewing = true;
    } else if (entryTag == tagQuality) {
      if (value.size() == 2 && value[0] == present) {
        if (const auto quality = fromRaw<MirrorQuality>(value[1])) introduction.quality = quality;
      }
    } else if (entryTag == tagForm) {
      // Kept as received, with no check against known forms, unlike the quality above.
      if (value.size() == 2 && value[0] == present) introduction.formByte = value[1];
    } else if (entryTag == tagName) {
      // One flag byte and 1 to 64 name bytes, so 2 to 65 in all. The limit counts bytes, not
      // characters, and a longer name is ignored rather than cut.
      if (value.size() >= 2 && value.size() <= 1 + maxNameBytes && value[0] == present) {
        const std::string_view name(reinterpret_cast<const char*>(value.data() + 1), value.size() - 1);
        if (isValidUtf8(name)) introduction.name = std::string(name);
      }
    }
    // Unknown tags are ignored.
  }
  return introduction;
}

}  // namespace

// Unset fields and false flags write no entry, so an introduction with nothing set is the type
// byte alone, which reads back as a key-frame request. The entries leave in a fixed order, though
// parse accepts them in any order.
void writeIntroduction(ByteWriter& body, const MirrorIntroduction& introduction) {
  body.u8(typeIntroduction);
  if (introduction.pairing) writeEntry(body, tagPair, flagged({rawValue(*introduction.pairing)}));
  if (introduction.proof) {
    const MirrorPairProof& proof = *introduction.proof;
    // The three parts carry no lengths of their own; parse splits them correctly only when they
    // are 16, 8 and 32 bytes long.
    Bytes value;
    value.insert(value.end(), proof.pair.begin(), proof.pair.end());
    value.insert(value.end(), proof.attempt.begin(), proof.attempt.end());
    value.insert(value.end(), proof.proof.begin(), proof.proof.end());
    writeEntry(body, tagProof, value);
  }
  if (introduction.display) {
    // Most significant byte first: display 258 gives the value 01 00 00 01 02, and five bytes is
    // the only size parse accepts for this tag.
    const std::uint32_t display = *introduction.display;
    writeEntry(body, tagDisplay,
               flagged({static_cast<std::uint8_t>(display >> 24), static_cast<std::uint8_t>(display >> 16),
                        static_cast<std::uint8_t>(display >> 8), static_cast<std::uint8_t>(display)}));
  }
  if (introduction.showAll) writeEntry(body, tagShowAll, flagged({}));
  if (introduction.viewing) writeEntry(body, tagViewing, flagged({}));
  if (introduction.quality) writeEntry(body, tagQuality, flagged({rawValue(*introduction.quality)}));
  if (introduction.formByte) writeEntry(body, tagForm, flagged({*introduction.formByte}));
  if (introduction.name) {
    const std::string name = wireText(*introduction.name, maxNameBytes);
    // An empty name gets no entry, since parse wants at least one byte after the flag.
    if (!name.empty()) {
      Bytes value{present};
      value.insert(value.end(), name.begin(), name.end());
      writeEntry(body, tagName, value);
    }
  }
}

MirrorMessage readIntroduction(ByteView payload) {
  if (payload.empty()) return MirrorMessage::keyFrameRequest();
  std::optional<MirrorIntroduction> introduction = parse(payload);
  // A list made only of unknown tags is valid but sets nothing, so it ends here together with the
  // invalid ones. Neither throws Malformed.
  if (!introduction || introduction->isEmpty()) return MirrorMessage::keyFrameRequest();
  return MirrorMessage::introduction(std::move(*introduction));
}

}  // namespace velmoria::wire
