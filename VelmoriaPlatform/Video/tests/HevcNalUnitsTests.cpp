/*
 * Checks the conversion between HEVC's Annex B stream, where start codes separate NAL units, and a
 * wire form that carries parameter sets apart from length-prefixed data. Small helpers build NAL
 * units with filler payloads and wrap them in either form, so expected results are assembled
 * without the code under test. The cases turn on unit types, sizes and order; none of the payloads
 * is decodable video.
 */
#include <gtest/gtest.h>

#include "VelmoriaPlatform/Video/HevcNalUnits.h"

namespace velmoria::platform {
namespace {

// A NAL unit of the given type with a short payload (two-byte header).
Bytes nal(int type, std::uint8_t fill, std::size_t payload = 3) {
  // The type occupies bits 1 to 6 of the first header byte, so type 19 gives 0x26. The 1 in the
  // second byte means layer 0, temporal layer 0.
  Bytes unit{static_cast<std::uint8_t>(type << 1), 1};
  // Callers pass a nonzero fill: a run of zeros would read as padding or as part of a start code.
  unit.insert(unit.end(), payload, fill);
  return unit;
}

Bytes annexB(std::initializer_list<Bytes> units, bool longCodes = true) {
  Bytes stream;
  for (const auto& unit : units) {
    if (longCodes) stream.push_back(0);
    stream.insert(stream.end(), {0, 0, 1});
    stream.insert(stream.end(), unit.begin(), unit.end());
  }
  return stream;
}

Bytes lengthPrefixed(std::initializer_list<Bytes> units) {
  Bytes data;
  for (const auto& unit : units) {
    const auto n = static_cast<std::uint32_t>(unit.size());
    // Big-endian length, not counting itself: a unit with the default payload is 5 bytes long and
    // gets 00 00 00 05.
    data.insert(data.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    data.insert(data.end(), unit.begin(), unit.end());
  }
  return data;
}

TEST(HevcNalUnitsTests, SplitsThreeAndFourByteStartCodesAndDropsPaddingAndLeadingBytes) {
  const Bytes a = nal(1, 0x11), b = nal(19, 0x22), c = nal(39, 0x33);
  Bytes stream{0x55, 0x66};  // bytes before the first start code
  stream.insert(stream.end(), {0, 0, 0, 1});
  stream.insert(stream.end(), a.begin(), a.end());
  stream.insert(stream.end(), {0, 0, 0, 0, 0, 1});  // trailing zeros, then a 4-byte code
  stream.insert(stream.end(), b.begin(), b.end());
  stream.insert(stream.end(), {0, 0, 1});
  stream.insert(stream.end(), c.begin(), c.end());
  // Zeros at the very end must be dropped too, although no start code follows them.
  stream.insert(stream.end(), {0, 0});

  const auto units = hevc::splitAnnexB(stream);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(Bytes(units[0].begin(), units[0].end()), a);
  EXPECT_EQ(Bytes(units[1].begin(), units[1].end()), b);
  EXPECT_EQ(Bytes(units[2].begin(), units[2].end()), c);
  EXPECT_EQ(hevc::nalType(units[1]), 19);
  // Without a start code there are no units; the bytes are not taken as one.
  EXPECT_TRUE(hevc::splitAnnexB(Bytes{1, 2, 3}).empty());
}

TEST(HevcNalUnitsTests, KeyFrameTakesParameterSetsInVpsSpsPpsOrderOutOfItsData) {
  const Bytes vps = nal(32, 0xA0), sps = nal(33, 0xA1), pps = nal(34, 0xA2), sei = nal(39, 0xA3),
              idr = nal(19, 0xA4, 40);
  // Out of order in the stream; the wire order is fixed.
  const auto unit = hevc::accessUnitFromAnnexB({.stream = annexB({pps, vps, sps, sei, idr}, false)});
  ASSERT_TRUE(unit);
  EXPECT_TRUE(unit->isKeyFrame);
  EXPECT_EQ(unit->parameterSets, (std::vector<Bytes>{vps, sps, pps}));
  // The SEI unit is not a parameter set, so it stays in the data, still ahead of the slice.
  EXPECT_EQ(unit->data, lengthPrefixed({sei, idr}));
}

TEST(HevcNalUnitsTests, DeltaFrameCarriesNoParameterSets) {
  const Bytes trail = nal(1, 0xB0, 20);
  const auto unit = hevc::accessUnitFromAnnexB({.stream = annexB({trail})});
  ASSERT_TRUE(unit);
  EXPECT_FALSE(unit->isKeyFrame);
  EXPECT_TRUE(unit->parameterSets.empty());
  EXPECT_EQ(unit->data, lengthPrefixed({trail}));
}

TEST(HevcNalUnitsTests, KeyFrameWithoutItsParameterSetsUsesGlobalHeadersOrFails) {
  const Bytes vps = nal(32, 1), sps = nal(33, 2), pps = nal(34, 3), idr = nal(20, 4);
  const Bytes incomplete = annexB({vps, sps, idr});
  EXPECT_FALSE(hevc::accessUnitFromAnnexB({.stream = incomplete}));
  // The headers lack the PPS as well, so neither source completes the set.
  EXPECT_FALSE(hevc::accessUnitFromAnnexB({.stream = incomplete, .headers = annexB({vps, sps})}));

  const auto unit = hevc::accessUnitFromAnnexB({.stream = incomplete, .headers = annexB({vps, sps, pps})});
  ASSERT_TRUE(unit);
  // VPS and SPS occur in both stream and headers, yet each comes out once.
  EXPECT_EQ(unit->parameterSets, (std::vector<Bytes>{vps, sps, pps}));
  EXPECT_EQ(unit->data, lengthPrefixed({idr}));
}

TEST(HevcNalUnitsTests, WireFormBackToAnnexB) {
  // The 300-byte payload makes a 302-byte unit, length 00 00 01 2E, so more than the lowest length
  // byte has to be read.
  const Bytes vps = nal(32, 1), sps = nal(33, 2), pps = nal(34, 3), idr = nal(19, 4, 300);
  const auto stream = hevc::annexBFromWire({vps, sps, pps}, lengthPrefixed({idr}));
  ASSERT_TRUE(stream);
  EXPECT_EQ(*stream, annexB({vps, sps, pps, idr}));

  const auto unit = hevc::accessUnitFromAnnexB({.stream = *stream});
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->parameterSets, (std::vector<Bytes>{vps, sps, pps}));
  EXPECT_EQ(unit->data, lengthPrefixed({idr}));
}

TEST(HevcNalUnitsTests, MalformedWireFormIsRefused) {
  const Bytes good = lengthPrefixed({nal(1, 9)});
  struct Case {
    const char* name;
    std::vector<Bytes> parameterSets;
    Bytes data;
  };
  // The good data is 9 bytes: a length of 5, then the unit. Cutting one byte leaves 4 where 5 are
  // announced. The last case pairs intact data with an empty parameter set, so only that set can
  // cause the refusal.
  const Case cases[] = {
      {"length cut short", {}, Bytes(good.begin(), good.begin() + 3)},
      {"length past the end", {}, Bytes(good.begin(), good.end() - 1)},
      {"zero length", {}, Bytes{0, 0, 0, 0}},
      {"huge length", {}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
      {"empty parameter set", {Bytes{}}, good},
  };
  for (const auto& c : cases) EXPECT_FALSE(hevc::annexBFromWire(c.parameterSets, c.data)) << c.name;
}

}  // namespace
}  // namespace velmoria::platform
