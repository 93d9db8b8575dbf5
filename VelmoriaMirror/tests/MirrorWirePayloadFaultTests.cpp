// Irregular payloads and what the reader makes of each: malformed (the
// connection ends), dropped without a message, or read leniently.
#include "VelmoriaMirror/Wire/MirrorWire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>

#include "VelmoriaMirror/tests/support/WireTestSupport.h"

namespace velmoria {
namespace {

// The reader throws on such a payload and leaves the buffer as it was. This is a marker for the
// table, a different type from the exception MirrorWire::Malformed.
struct Malformed {};
// The frame is taken out of the buffer without giving a message, and reading goes on with the next
// one.
struct Dropped {};
using Parsed = std::variant<Malformed, Dropped, MirrorMessage>;

// One row of the table. An outcome holding a MirrorMessage means that the payload is accepted and
// must read as exactly that message.
struct FaultCase {
  // The label becomes the last part of the test's name, so it must be unique and made of letters,
  // digits and underscores.
  std::string label;
  std::uint8_t type;
  // The bytes after the type byte. The length in front of the frame is added later to fit them, so
  // a payload that is too short or too long still sits in a well-formed frame.
  Bytes payload;
  Parsed outcome;
};

// The count is of copies, not of bytes: hexRepeat("0161", 9) gives 18 bytes, which the address
// case uses as nine entries of one length byte and one letter each.
std::string hexRepeat(const char* hex, std::size_t count) {
  std::string all;
  for (std::size_t index = 0; index < count; ++index) all += hex;
  return all;
}

// One display: id, x, y, width, height, flags, name length and name.
std::string displayEntry(std::uint32_t id, std::uint32_t width = 10, std::uint32_t height = 10,
                         const std::string& nameHex = "") {
  // The fixed part comes to 51 characters with its spaces, for 22 bytes of payload, so the array
  // has room for it and the closing zero.
  char head[96];
  // Position and flags stay zero. The name length is half the number of hex digits, so nameHex
  // must hold no spaces: 130 digits give 65, written as 41.
  std::snprintf(head, sizeof head, "%08X 00000000 00000000 %08X %08X 00 %02zX ", id, width, height,
                nameHex.size() / 2);
  // The name follows the 51 characters of the head directly. DisplaysNameCut relies on this: its
  // first 50 characters end right after the name length 02, so two name bytes are announced and
  // none follow. Changing the layout above moves that cut.
  return head + nameHex;
}

// The message expected for displayEntry(5) when 5 is also the current display. The defaults stand
// for a payload that ends before its flags byte, which reads as both flags off. Bit 0 of that byte
// is canShowAll and bit 1 is showingAll, so 03 sets both, while FD has bit 0 set and bit 1 clear
// and gives true and false.
MirrorMessage oneDisplay(bool canShowAll = false, bool showingAll = false) {
  return MirrorMessage::displays(
      MirrorDisplayList{5, {MirrorRemoteDisplay{5, 0, 0, 10, 10, false, false, ""}}, canShowAll, showingAll});
}

// What remains when the entry under test is ignored and the viewing entry beside it is kept. It
// shows that a bad entry was skipped alone, without spoiling the rest of the introduction.
MirrorMessage viewing() {
  MirrorIntroduction introduction;
  introduction.viewing = true;
  return MirrorMessage::introduction(introduction);
}

MirrorMessage pointer(double x, double y) {
  return MirrorMessage::input(MirrorInputEvent::pointer(x, y));
}

// The payload is given as hex text, in which spaces just separate the fields for reading.
FaultCase fault(std::string label, std::uint8_t type, const std::string& payloadHex, Parsed outcome) {
  return FaultCase{std::move(label), type, hexBytes(payloadHex), std::move(outcome)};
}

// Neighbouring rows show which check comes first. For type 25, 01 06 is dropped but 01 06 00 is
// malformed, so the length is judged before the value, while a lone 02 is dropped and a lone 01
// malformed, so the leading byte is judged before the length. In an introduction, a repeated tag,
// even an unknown one, a cut entry, or a bad pairing or proof turns the whole payload into a
// key-frame request. A bad value in another known entry loses that entry alone.
std::vector<FaultCase> faultCases() {
  using M = MirrorMessage;
  using C = MirrorClipboardMessage;
  // These are 16,384 bytes, 4000 in hex, used to test the end of the 32-bit range. From offset
  // FFFFBFFF the chunk ends at FFFFFFFF, exactly the announced total, and is accepted. From
  // FFFFC000 it would end one byte past the total. That sum is 0 when kept in 32 bits, which would
  // look as if it lay within the total, so the reader's range check must not wrap.
  const std::string chunkFull = hexRepeat("AB", 16'384);
  return {
      // Video.
      fault("VideoKeyByteTwoIsNotAKeyFrame", 1, "02 0000", M::video(MirrorVideoFrame{false, {}, {}})),
      fault("VideoEmpty", 1, "", Malformed{}),
      fault("VideoCountWithoutSets", 1, "01 0001", Malformed{}),
      fault("VideoSetRunsPastEnd", 1, "01 0001 00000005 AABB", Malformed{}),
      fault("VideoCountCut", 1, "01 00", Malformed{}),
      // Introduction: read as a key-frame request, or entries ignored.
      fault("IntroductionEmpty", 5, "", M::keyFrameRequest()),
      fault("IntroductionViewTwice", 5, "56494557 01 01 56494557 01 01", M::keyFrameRequest()),
      fault("IntroductionUnknownTagTwice", 5, "58585858 00 56494557 01 01 58585858 00", M::keyFrameRequest()),
      fault("IntroductionPairKindFour", 5, "50414952 02 0104 56494557 01 01", M::keyFrameRequest()),
      fault("IntroductionPairWithoutLeadingOne", 5, "50414952 02 0203", M::keyFrameRequest()),
      fault("IntroductionPairThreeBytes", 5, "50414952 03 010300", M::keyFrameRequest()),
      fault("IntroductionProofShort", 5, "50525631 37" + hexRepeat("11", 55), M::keyFrameRequest()),
      fault("IntroductionTagCut", 5, "56494557 01 01 564945", M::keyFrameRequest()),
      fault("IntroductionLengthMissing", 5, "56494557 01 01 56494558", M::keyFrameRequest()),
      fault("IntroductionValuePastEnd", 5, "56494557 02 01", M::keyFrameRequest()),
      fault("IntroductionOnlyUnknownTags", 5, "58585858 02 0101", M::keyFrameRequest()),
      fault("IntroductionOnlyIgnoredEntries", 5, "51554C20 02 0107", M::keyFrameRequest()),
      fault("IntroductionQualitySevenIgnored", 5, "5155414C 02 0107 56494557 01 01", viewing()),
      fault("IntroductionQualityWithoutLeadingOneIgnored", 5, "5155414C 02 0001 56494557 01 01", viewing()),
      fault("IntroductionEmptyNameIgnored", 5, "4E414D45 01 01 56494557 01 01", viewing()),
      fault("IntroductionInvalidNameIgnored", 5, "4E414D45 03 01C328 56494557 01 01", viewing()),
      fault("IntroductionNameOf65BytesIgnored", 5, "4E414D45 42 01" + hexRepeat("61", 65) + "56494557 01 01",
            viewing()),
      fault("IntroductionDisplayFourBytesIgnored", 5, "44495350 04 01000000 56494557 01 01", viewing()),
      fault("IntroductionShowAllTwoIgnored", 5, "414C4C31 01 02 56494557 01 01", viewing()),
      fault("IntroductionViewWithoutValueIgnored", 5, "56494557 00 414C4C31 01 01",
            [] {
              // The ignored entry here is the viewing one, so a different entry has to prove that
              // reading went on, and viewing() cannot serve as the expected message.
              MirrorIntroduction introduction;
              introduction.showAll = true;
              return M::introduction(introduction);
            }()),
      fault("IntroductionFormWithoutLeadingOneIgnored", 5, "464F524D 02 0203 56494557 01 01", viewing()),
      fault("IntroductionUnknownTagIgnored", 5, "5A5A5A5A 03 010203 56494557 01 01", viewing()),
      // frameAck, type 6.
      fault("CapabilityEndingInTwo", 6, "434C495001 02", Dropped{}),
      fault("CapabilityWrongMarker", 6, "434C495000 01", Dropped{}),
      fault("CapabilityShort", 6, "434C495001", Dropped{}),
      fault("CapabilityLong", 6, "434C495001 01 00", Dropped{}),
      fault("FrameAckOneByte", 6, "00", Dropped{}),
      // Clipboard, types 8 to 11.
      fault("PutFormatThree", 8, "00000001 03 00000001 00000000 61", Malformed{}),
      fault("PutFormatZero", 8, "00000001 00 00000001 00000000 61", Malformed{}),
      fault("PutHeaderCut", 8, "00000001 01 00000001 000000", Malformed{}),
      fault("PutIdOnly", 8, "00000001", Malformed{}),
      fault("PutChunkAtEndOfRange", 8, "00000001 02 FFFFFFFF FFFFBFFF " + chunkFull,
            M::clipboard(C::put(1, MirrorClipboardChunk{MirrorClipboardFormat::png, 0xFFFFFFFF,
                                                        4'294'950'911u, Bytes(16'384, 0xAB)}))),
      fault("PutChunkPastEndOfRange", 8, "00000001 02 FFFFFFFF FFFFC000 " + chunkFull, Malformed{}),
      fault("ContentChunkPastEndOfRange", 10, "00000001 00 02 FFFFFFFF FFFFC000 " + chunkFull, Malformed{}),
      fault("RequestExtraByte", 9, "00000001 00", Malformed{}),
      fault("RequestCut", 9, "000001", Malformed{}),
      fault("ContentResultOneExtraByte", 10, "00000001 01 00", Malformed{}),
      fault("ContentResultSixExtraByte", 10, "00000001 06 00", Malformed{}),
      fault("ContentResultSeven", 10, "00000001 07", Dropped{}),
      fault("ContentResultNineWithBytes", 10, "00000001 09 0102", Dropped{}),
      fault("ContentResultMissing", 10, "00000001", Malformed{}),
      fault("ContentChunkBadFormat", 10, "00000001 00 09 00000001 00000000 61", Malformed{}),
      fault("ContentChunkHeaderMissing", 10, "00000001 00", Malformed{}),
      fault("NextExtraByte", 11, "00000001 00000000 00", Malformed{}),
      fault("NextCut", 11, "00000001 000000", Malformed{}),
      // Input, type 7.
      fault("InputEmpty", 7, "", Malformed{}),
      fault("InputKindFive", 7, "05", Malformed{}),
      fault("InputKindMax", 7, "FF 00", Malformed{}),
      fault("ButtonByteTwo", 7, "01 02 01 3FE0000000000000 3FE0000000000000", Malformed{}),
      fault("ButtonDownByteTwoIsUp", 7, "01 01 02 3FE0000000000000 3FE0000000000000",
            M::input(MirrorInputEvent::button(MirrorMouseButton::right, false, 0.5, 0.5))),
      fault("ButtonCut", 7, "01 00 01 3FE0000000000000", Malformed{}),
      fault("ScrollPhaseSix", 7, "02 3FE0000000000000 3FE0000000000000 06", Malformed{}),
      fault("ScrollPhaseMissing", 7, "02 3FE0000000000000 3FE0000000000000", Malformed{}),
      fault("PointerExtraByteIgnored", 7, "00 3FE0000000000000 3FD0000000000000 99", pointer(0.5, 0.25)),
      fault("PointerCut", 7, "00 3FE0000000000000 3FD00000000000", Malformed{}),
      fault("KeyExtraBytesIgnored", 7, "03 0024 01 0000", M::input(MirrorInputEvent::key(0x24, true))),
      fault("KeyDownByteFiveIsUp", 7, "03 0024 05", M::input(MirrorInputEvent::key(0x24, false))),
      fault("KeyCut", 7, "03 0024", Malformed{}),
      fault("TextInvalidUtf8Replaced", 7, "04 61 FF 62 E282",
            M::input(MirrorInputEvent::text("a\xEF\xBF\xBD"
                                            "b\xEF\xBF\xBD"))),
      fault("TextEmpty", 7, "04", M::input(MirrorInputEvent::text(""))),
      // Displays, type 12.
      fault("DisplaysCountZero", 12, "00000005 00 01", Dropped{}),
      fault("DisplaysCountNine", 12, "00000005 09", Dropped{}),
      fault("DisplaysCountMissing", 12, "00000005", Malformed{}),
      fault("DisplaysCurrentCut", 12, "000000", Malformed{}),
      fault("DisplaysDisplayCut", 12, "00000005 01 00000005 00000000", Malformed{}),
      fault("DisplaysNameCut", 12, "00000005 01 " + displayEntry(5, 10, 10, "6162").substr(0, 50),
            Malformed{}),
      fault("DisplaysSecondDisplayMissing", 12, "00000005 02 " + displayEntry(5) + "00", Malformed{}),
      fault("DisplaysWithoutFlags", 12, "00000005 01 " + displayEntry(5), oneDisplay()),
      fault("DisplaysFlagsBothSet", 12, "00000005 01 " + displayEntry(5) + "03", oneDisplay(true, true)),
      fault("DisplaysOtherFlagBitsAndTrailingBytesIgnored", 12, "00000005 01 " + displayEntry(5) + "FD 0102",
            oneDisplay(true, false)),
      fault("DisplaysName65Bytes", 12, "00000005 01 " + displayEntry(5, 10, 10, hexRepeat("61", 65)) + "00",
            Dropped{}),
      fault("DisplaysNameInvalid", 12, "00000005 01 " + displayEntry(5, 10, 10, "C328") + "00", Dropped{}),
      fault("DisplaysCurrentNotListed", 12, "00000006 01 " + displayEntry(5) + "00", Dropped{}),
      fault("DisplaysIdZero", 12, "00000000 01 " + displayEntry(0) + "00", Dropped{}),
      fault("DisplaysIdTwice", 12, "00000005 02 " + displayEntry(5) + displayEntry(5, 20, 20) + "00",
            Dropped{}),
      fault("DisplaysZeroWidth", 12, "00000005 01 " + displayEntry(5, 0, 10) + "00", Dropped{}),
      fault("DisplaysZeroHeight", 12, "00000005 01 " + displayEntry(5, 10, 0) + "00", Dropped{}),
      // Pairing, types 16 to 21 and 25.
      fault("OfferShort", 16, hexRepeat("01", 63), Malformed{}),
      fault("AcceptShort", 17, hexRepeat("01", 47), Malformed{}),
      fault("AcceptLong", 17, hexRepeat("01", 48) + "00", Malformed{}),
      fault("AddressesCountNine", 18, "0050 09" + hexRepeat("0161", 9) + "00", Malformed{}),
      fault("AddressesInvalidAddress", 18, "0050 01 02C328 00", Malformed{}),
      fault("AddressesInvalidName", 18, "0050 00 01FF", Malformed{}),
      fault("AddressesExtraByte", 18, "0050 00 00 00", Malformed{}),
      fault("AddressesNameMissing", 18, "0050 01 0161", Malformed{}),
      fault("AddressesEmptyPayload", 18, "", Malformed{}),
      fault("StoredPairOnly", 21, hexRepeat("01", 16), Malformed{}),
      fault("StoredExtraByte", 21, hexRepeat("01", 16) + "0050 00 00 FF", Malformed{}),
      fault("FormWithoutLeadingOne", 25, "02 03", Dropped{}),
      fault("FormLeadingTwoAlone", 25, "02", Dropped{}),
      fault("FormMini", 25, "01 03", M::pairing(MirrorPairingMessage::form(MirrorMacForm::mini))),
      fault("FormExtraByte", 25, "01 03 00", Malformed{}),
      fault("FormValueMissing", 25, "01", Malformed{}),
      fault("FormEmpty", 25, "", Malformed{}),
      fault("FormRawZero", 25, "01 00", Dropped{}),
      fault("FormRawSix", 25, "01 06", Dropped{}),
      fault("FormRawSixExtraByte", 25, "01 06 00", Malformed{}),
      // Control and takeControl.
      fault("ControlEmpty", 22, "", Malformed{}),
      fault("ControlTwo", 22, "02", Malformed{}),
      fault("TakeControlWithByte", 23, "00", Malformed{}),
      // Volume, type 24.
      fault("VolumeEmpty", 24, "", Malformed{}),
      fault("VolumeSubTypeFive", 24, "05", Dropped{}),
      fault("VolumeSubTypeFiveWithBytes", 24, "05 010203", Dropped{}),
      fault("VolumeSubscribeExtraByte", 24, "00 00", Malformed{}),
      fault("VolumeSupportMissing", 24, "01", Malformed{}),
      fault("VolumeSupportExtraByte", 24, "01 07 00", Malformed{}),
      fault("VolumeRequestActionThree", 24, "02 00000001 03", Dropped{}),
      fault("VolumeRequestActionMissing", 24, "02 00000001", Malformed{}),
      fault("VolumeRequestExtraByte", 24, "02 00000001 01 00", Malformed{}),
      fault("VolumeResultTwo", 24, "03 00000001 02", Malformed{}),
      fault("VolumeResultExtraByte", 24, "03 00000001 01 00", Malformed{}),
      fault("VolumeMutedTwo", 24, "04 02 32", Malformed{}),
      fault("VolumeLevel101", 24, "04 00 65", Malformed{}),
      fault("VolumeLevel254", 24, "04 00 FE", Malformed{}),
      fault("VolumeLevel255IsUnknown", 24, "04 01 FF",
            M::volume(MirrorVolumeMessage::state(MirrorVolumeState(std::nullopt, true)))),
      fault("VolumeLevel100", 24, "04 00 64",
            M::volume(MirrorVolumeMessage::state(MirrorVolumeState(100, false)))),
      fault("VolumeStateCut", 24, "04 00", Malformed{}),
  };
}

// Failure messages show the label rather than a byte dump of the whole row.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.label;
}

class PayloadFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PayloadFaults, HaveTheirListedOutcome) {
  const FaultCase& c = GetParam();
  // This copy stays untouched while the reader works on the buffer, so it can serve as the
  // reference below.
  const Bytes frame = frameOf(c.type, c.payload);
  Bytes buffer = frame;
  // This branch ends the case early. A malformed payload ends the connection, so there is no
  // following frame to check.
  if (std::holds_alternative<Malformed>(c.outcome)) {
    EXPECT_THROW(MirrorWire::messages(buffer), MirrorWire::Malformed);
    // The faulty frame must not be partly consumed: the exception leaves each byte in place.
    EXPECT_EQ(buffer, frame);
    return;
  }
  // A frame behind the faulty one is still read.
  const MirrorMessage after = MirrorMessage::takeControl();
  // The second frame tells a dropped payload from one that stops the reader. It also shows that
  // the faulty frame was skipped by its full length, since a wrong step would make the reader
  // start the next frame at the wrong byte.
  buffer = concat({frame, MirrorWire::encode(after)});
  std::vector<MirrorMessage> expected;
  // A Dropped outcome adds nothing here, so the takeControl message alone is expected. An accepted
  // payload puts its own message in front of it.
  if (const auto* message = std::get_if<MirrorMessage>(&c.outcome)) expected.push_back(*message);
  expected.push_back(after);
  EXPECT_EQ(MirrorWire::messages(buffer), expected);
  // Both frames must be gone, including one that gave no message. If a dropped frame stayed in the
  // buffer, the next read would meet it again.
  EXPECT_TRUE(buffer.empty());
}

// The table is built once, when the tests are registered, and each row becomes a test of its own,
// so one failing payload does not hide the others. GoogleTest rejects a repeated label at that
// point.
INSTANTIATE_TEST_SUITE_P(Cases, PayloadFaults, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace velmoria
