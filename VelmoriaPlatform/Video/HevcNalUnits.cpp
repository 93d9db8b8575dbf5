/*
 * Converts HEVC pictures between the start-code form of codecs and the length-prefixed form of the
 * wire, and reads texts out of SEI messages. splitAnnexB() yields views into its caller's bytes,
 * which accessUnitFromAnnexB() sorts into parameter sets and picture data and copies.
 * annexBFromWire() goes the other way and checks each length before reading; userDataTexts() runs
 * it first and splits the result again. The views are valid only as long as the buffer they came
 * from.
 */
#include "VelmoriaPlatform/Video/HevcNalUnits.h"

#include <array>
#include <cstddef>

namespace velmoria::platform::hevc {

namespace {

constexpr std::array<std::uint8_t, 4> startCode{0, 0, 0, 1};

// The length is big-endian: a unit of 300 bytes (0x012C) gets the prefix 00 00 01 2C.
void appendLengthPrefixed(Bytes& out, ByteView nal) {
  const auto size = static_cast<std::uint32_t>(nal.size());
  out.push_back(static_cast<std::uint8_t>(size >> 24));
  out.push_back(static_cast<std::uint8_t>(size >> 16));
  out.push_back(static_cast<std::uint8_t>(size >> 8));
  out.push_back(static_cast<std::uint8_t>(size));
  out.insert(out.end(), nal.begin(), nal.end());
}

// Index of the first byte after the next start code at or after `from`, or
// the stream's size when there is none; `codeStart` receives where it began.
std::size_t nextStartCode(ByteView stream, std::size_t from, std::size_t& codeStart) {
  // Looking for the three-byte code also finds the four-byte one, one byte in: with 00 00 00 01 at
  // index 10, `codeStart` becomes 11 and the result is 14. The extra zero is left for the caller
  // to strip.
  for (std::size_t i = from; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      codeStart = i;
      return i + 3;
    }
  }
  codeStart = stream.size();
  return stream.size();
}

// Views of the first VPS, SPS and PPS offered; later ones of the same type are ignored. It owns no
// bytes.
struct ParameterSets {
  std::optional<ByteView> vps, sps, pps;

  void take(ByteView nal) {
    switch (nalType(nal)) {
      case vpsNal:
        if (!vps) vps = nal;
        break;
      case spsNal:
        if (!sps) sps = nal;
        break;
      case ppsNal:
        if (!pps) pps = nal;
        break;
      default:
        break;
    }
  }
  bool complete() const { return vps && sps && pps; }
};

bool isParameterSet(int type) {
  return type == vpsNal || type == spsNal || type == ppsNal;
}

}  // namespace

int nalType(ByteView nal) {
  // The type sits in bits 1 to 6 of the first byte: 0x40 gives 32, a VPS. The -1 for an empty unit
  // matches none of the types tested for here.
  return nal.empty() ? -1 : (nal[0] >> 1) & 0x3f;
}

bool isRandomAccessPoint(int type) {
  return type >= 16 && type <= 21;
}

std::vector<ByteView> splitAnnexB(ByteView stream) {
  std::vector<ByteView> units;
  std::size_t codeStart = 0;
  std::size_t begin = nextStartCode(stream, 0, codeStart);
  while (begin < stream.size()) {
    std::size_t nextCode = 0;
    // In 00 00 01 40 AA 00 00 00 01 42 the first unit begins at 3 and the next code is found at 6;
    // stripping the zero at 5 leaves 40 AA. After the last code both results are the stream's
    // size, which ends the loop.
    const std::size_t nextBegin = nextStartCode(stream, begin, nextCode);
    std::size_t end = nextCode;
    // The zero of a 4-byte start code and any trailing padding are not part of the unit.
    while (end > begin && stream[end - 1] == 0) --end;
    // Two start codes in a row leave nothing between them, and no empty unit is passed on.
    if (end > begin) units.push_back(stream.subspan(begin, end - begin));
    begin = nextBegin;
  }
  return units;
}

std::optional<EncodedAccessUnit> accessUnitFromAnnexB(AnnexBAccessUnit input) {
  const auto units = splitAnnexB(input.stream);
  bool key = false;
  ParameterSets inBand;
  // A full pass before anything is written: parameter sets usually come before the picture that
  // makes this a key frame, and only then is it known whether they leave the data.
  for (const auto& nal : units) {
    const int type = nalType(nal);
    key = key || isRandomAccessPoint(type);
    inBand.take(nal);
  }

  EncodedAccessUnit unit;
  unit.isKeyFrame = key;
  if (key) {
    ParameterSets sets = inBand;
    // The three sets come from one source, never mixed, because they refer to each other by id. If
    // the picture lacks even one, all three are taken from the headers.
    if (!sets.complete()) {
      ParameterSets global;
      for (const auto& nal : splitAnnexB(input.headers)) global.take(nal);
      if (!global.complete()) return std::nullopt;
      sets = global;
    }
    for (const auto& set : {*sets.vps, *sets.sps, *sets.pps})
      unit.parameterSets.emplace_back(set.begin(), set.end());
  }
  for (const auto& nal : units) {
    // Only a key frame drops its sets here; in a delta frame they stay in the data, as nothing
    // else would carry them.
    if (key && isParameterSet(nalType(nal))) continue;
    appendLengthPrefixed(unit.data, nal);
  }
  return unit;
}

std::optional<Bytes> annexBFromWire(const std::vector<Bytes>& parameterSets, ByteView data) {
  Bytes stream;
  stream.reserve(data.size() + 64);
  for (const auto& set : parameterSets) {
    if (set.empty()) return std::nullopt;
    stream.insert(stream.end(), startCode.begin(), startCode.end());
    stream.insert(stream.end(), set.begin(), set.end());
  }
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 4) return std::nullopt;
    const std::uint32_t length = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                 (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
    at += 4;
    // `at` is never past the end, so the subtraction cannot wrap. With 10 bytes of data and a
    // first length of 7, only 6 remain after the prefix and the whole input is refused.
    if (length == 0 || length > data.size() - at) return std::nullopt;
    stream.insert(stream.end(), startCode.begin(), startCode.end());
    stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return stream;
}

std::vector<std::string> userDataTexts(ByteView data) {
  constexpr int prefixSeiNal = 39;
  constexpr std::size_t userDataUnregistered = 5;
  constexpr std::size_t uuidLength = 16;
  std::vector<std::string> texts;
  const auto stream = annexBFromWire({}, data);
  if (!stream) return texts;
  for (ByteView nal : splitAnnexB(*stream)) {
    if (nalType(nal) != prefixSeiNal) continue;
    // Without the emulation-prevention bytes (0x03 after two zeros).
    Bytes payload;
    // Starts behind the two-byte NAL header. The test looks at the bytes already kept, so 00 00 03
    // 01 becomes 00 00 01.
    for (std::size_t i = 2; i < nal.size(); ++i) {
      if (nal[i] == 3 && payload.size() >= 2 && payload[payload.size() - 1] == 0 &&
          payload[payload.size() - 2] == 0) {
        continue;
      }
      payload.push_back(nal[i]);
    }
    std::size_t at = 0;
    while (at < payload.size() && payload[at] != 0x80) {  // 0x80: the trailing bits
      // A value is a run of 0xff bytes, each adding 255, and one last byte: ff ff 05 reads as 515.
      // Each call moves `at` on, so the type must be read before the size.
      const auto readValue = [&]() {
        std::size_t value = 0;
        while (at < payload.size() && payload[at] == 0xff) value += payload[at++];
        if (at < payload.size()) value += payload[at++];
        return value;
      };
      const std::size_t type = readValue();
      const std::size_t size = readValue();
      // A message longer than the rest ends this unit only; texts already found are kept.
      if (size > payload.size() - at) break;
      if (type == userDataUnregistered && size > uuidLength) {
        const auto* text = reinterpret_cast<const char*>(payload.data() + at + uuidLength);
        // The message's size bounds the search, since the text need not end in a zero.
        std::size_t length = 0;
        while (length < size - uuidLength && text[length] != 0) ++length;
        texts.emplace_back(text, length);
      }
      at += size;
    }
  }
  return texts;
}

}  // namespace velmoria::platform::hevc
