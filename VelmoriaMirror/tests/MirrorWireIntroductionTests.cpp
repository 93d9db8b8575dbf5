// The introduction entries: their order, the name's cut at a character
// boundary, and when an introduction reads as a key-frame request.
#include "VelmoriaMirror/Wire/MirrorWire.h"

#include <gtest/gtest.h>

#include "VelmoriaMirror/tests/support/WireTestSupport.h"

namespace velmoria {
namespace {

// Family: man, woman, girl and boy joined: 25 bytes, one character.
constexpr char familyName[] =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91"
    "\xA6";
constexpr char thumbsUpMediumSkin[] = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 8 bytes

// The reader takes its buffer by reference and removes the frames it has consumed, so it is given
// a copy and the caller's frame stays whole for later comparison.
std::vector<MirrorMessage> readFrame(const Bytes& frame) {
  Bytes buffer = frame;
  return MirrorWire::messages(buffer);
}

// Viewing is set beside the name so that the message still counts as an introduction if the name
// is cut away. With nothing else set it would travel as a key-frame request.
MirrorIntroduction named(std::string name) {
  MirrorIntroduction introduction;
  introduction.viewing = true;
  introduction.name = std::move(name);
  return introduction;
}

// The name the reader sees after the writer has cut it.
std::optional<std::string> nameAfterTrip(const std::string& name) {
  const auto read = readFrame(MirrorWire::encode(MirrorMessage::introduction(named(name))));
  // A wrong message count, another kind of message and a missing name all give nullopt, which
  // equals no expected string, so the test fails instead of indexing an empty vector.
  if (read.size() != 1) return std::nullopt;
  const auto* introduction = std::get_if<MirrorMessage::Introduction>(&read[0].value);
  return introduction ? introduction->introduction.name : std::nullopt;
}

TEST(MirrorWireIntroduction, EntriesAreWrittenInTheirFixedOrder) {
  MirrorIntroduction introduction;
  introduction.name = "Ada";
  introduction.formByte = 2;
  introduction.quality = MirrorQuality::sharp;
  introduction.viewing = true;
  introduction.showAll = true;
  introduction.display = 0x01020304;
  introduction.proof = MirrorPairProof{Bytes(16, 0xA1), Bytes(8, 0xB2), Bytes(32, 0xC3)};
  introduction.pairing = MirrorDeviceKind::mac;
  std::string proofHex;
  for (int i = 0; i < 16; ++i) proofHex += "A1";
  for (int i = 0; i < 8; ++i) proofHex += "B2";
  for (int i = 0; i < 32; ++i) proofHex += "C3";
  // After the type byte 05, each entry is four tag bytes, one length byte and the value. The
  // proof's length 38 is 56 in decimal, its parts of 16, 8 and 32 bytes joined. The name's length
  // is 04 because a leading 01 precedes the three bytes of "Ada". The fields above are set in
  // another order, so the order here comes from the writer.
  const Bytes body = hexBytes(
      "05"
      "50414952 02 0103"
      "50525631 38" +
      proofHex +
      "44495350 05 0101020304"
      "414C4C31 01 01"
      "56494557 01 01"
      "5155414C 02 0101"
      "464F524D 02 0102"
      "4E414D45 04 01416461");
  const Bytes frame = MirrorWire::encode(MirrorMessage::introduction(introduction));
  EXPECT_EQ(hexString(frame), hexString(frameOf(body[0], ByteView(body).subspan(1))));
  EXPECT_EQ(readFrame(frame), std::vector<MirrorMessage>{MirrorMessage::introduction(introduction)});
}

TEST(MirrorWireIntroduction, EntriesAreReadInAnyOrder) {
  // These three entries stand in the reverse of the order the writer uses. The name's length 03
  // covers its leading 01 and the two letters.
  const Bytes payload = hexBytes("4E414D45 03 01 4142  5155414C 02 0102  50414952 02 0101");
  MirrorIntroduction expected;
  expected.name = "AB";
  expected.quality = MirrorQuality::saver;
  expected.pairing = MirrorDeviceKind::iPhone;
  EXPECT_EQ(readFrame(frameOf(5, payload)),
            std::vector<MirrorMessage>{MirrorMessage::introduction(expected)});
}

TEST(MirrorWireIntroduction, AnIntroductionThatSetsNothingTravelsAsAKeyFrameRequest) {
  const Bytes frame = MirrorWire::encode(MirrorMessage::introduction(MirrorIntroduction{}));
  // The four length bytes count the type byte, so an empty payload gives length 1. No bytes are
  // left to tell this frame from a key-frame request, which is why it reads back as one.
  EXPECT_EQ(frame, hexBytes("00 00 00 01 05"));
  EXPECT_EQ(readFrame(frame), std::vector<MirrorMessage>{MirrorMessage::keyFrameRequest()});

  // A name that is empty, or that cuts to nothing, is not written either.
  MirrorIntroduction emptyName;
  emptyName.name = "";
  EXPECT_EQ(MirrorWire::encode(MirrorMessage::introduction(emptyName)), hexBytes("00 00 00 01 05"));
  MirrorIntroduction oneHugeCharacter;
  oneHugeCharacter.name = "e";
  // One letter and 40 two-byte accents make 81 bytes. The only character boundary within the first
  // 64 bytes is the start, so nothing of the name remains.
  for (int i = 0; i < 40; ++i) *oneHugeCharacter.name += "\xCC\x81";  // 81 bytes, one character
  EXPECT_EQ(MirrorWire::encode(MirrorMessage::introduction(oneHugeCharacter)), hexBytes("00 00 00 01 05"));
}

struct NameCase {
  const char* label;
  std::string name;
  std::string received;
};

// GoogleTest finds this overload by the argument's type and prints the label in place of the raw
// bytes.
void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.label;
}

class IntroductionNames : public ::testing::TestWithParam<NameCase> {};

// The limit of 64 counts the bytes of the name itself, without the leading 01 of its entry.
TEST_P(IntroductionNames, AreCutToSixtyFourBytesAtACharacterBoundary) {
  EXPECT_EQ(nameAfterTrip(GetParam().name), GetParam().received);
}

// A character here is what a reader sees as one, not one code point. Fifty letters and the 25-byte
// family make 75 bytes, so the whole family goes, but 39 letters and the family make exactly 64
// and stay. With 58 letters the bare thumb would end at byte 62, yet it goes together with its
// skin tone.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntroductionNames,
    ::testing::Values(
        NameCase{"SeventyLetters", std::string(70, 'q'), std::string(64, 'q')},
        NameCase{"ExactlySixtyFour", std::string(64, 'q'), std::string(64, 'q')},
        NameCase{"TwoByteLetterAcrossByte64", std::string(63, 'q') + "\xC3\xA9", std::string(63, 'q')},
        NameCase{"ThreeByteLetterAcrossByte64", std::string(62, 'q') + "\xE2\x82\xAC", std::string(62, 'q')},
        NameCase{"FamilyEmojiAcrossByte64", std::string(50, 'q') + familyName, std::string(50, 'q')},
        NameCase{"FamilyEmojiEndingAtByte64", std::string(39, 'q') + familyName + "tail",
                 std::string(39, 'q') + familyName},
        NameCase{"SkinToneModifierAcrossByte64", std::string(58, 'q') + thumbsUpMediumSkin,
                 std::string(58, 'q')},
        // Invalid bytes in a name this side holds go out replaced, so the peer keeps the name.
        NameCase{"InvalidBytesReplaced", "Ada\xFF", "Ada\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MirrorWireIntroduction, AProofOfTheWrongSizeIsWrittenAsGivenAndReadAsAKeyFrameRequest) {
  MirrorIntroduction introduction;
  introduction.viewing = true;
  // The parts add up to 55 bytes where the reader wants 56. The bad proof costs the whole
  // introduction, including the viewing entry that is valid by itself.
  introduction.proof = MirrorPairProof{Bytes(15, 1), Bytes(8, 2), Bytes(32, 3)};
  EXPECT_EQ(readFrame(MirrorWire::encode(MirrorMessage::introduction(introduction))),
            std::vector<MirrorMessage>{MirrorMessage::keyFrameRequest()});
}

TEST(MirrorWireIntroductionDeathTest, AnEntryOf256BytesStopsTheProcess) {
  MirrorIntroduction introduction;
  // 216, 8 and 32 bytes add up to 256, one more than the entry's single length byte can hold.
  introduction.proof = MirrorPairProof{Bytes(216, 1), Bytes(8, 2), Bytes(32, 3)};
  // The statement runs in a child process, and the text must match what that process prints to
  // standard error before it ends.
  EXPECT_DEATH(MirrorWire::encode(MirrorMessage::introduction(introduction)), "256 bytes");
}

}  // namespace
}  // namespace velmoria
