// The frame layer: golden frames, length limits judged before the payload
// arrives, partial frames, skipped types and what a throw leaves behind.
#include "VelmoriaMirror/Wire/MirrorWire.h"

#include <gtest/gtest.h>

#include "VelmoriaMirror/Wire/MirrorFrameLimits.h"
#include "VelmoriaMirror/tests/support/WireTestSupport.h"

namespace velmoria {
namespace {

// One message with its exact bytes as hex text. The label becomes part of the test name, so it
// must be unique and free of spaces and punctuation.
struct GoldenCase {
  const char* label;
  MirrorMessage message;
  const char* frame;
};

// GoogleTest finds this overload through the argument's namespace. Without it a failing case would
// be printed as the raw bytes of the struct.
void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.label;
}

class GoldenFrames : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenFrames, EncodeToExactBytesAndReadBack) {
  const GoldenCase& c = GetParam();
  // The expected text goes through hexBytes() and hexString() as well, so spacing and letter case
  // in the table do not matter.
  EXPECT_EQ(hexString(MirrorWire::encode(c.message)), hexString(hexBytes(c.frame)));
  // messages() removes what it has read from the buffer it is given, so an empty buffer afterwards
  // means the whole frame was consumed.
  Bytes buffer = hexBytes(c.frame);
  EXPECT_EQ(MirrorWire::messages(buffer), std::vector<MirrorMessage>{c.message});
  EXPECT_TRUE(buffer.empty());
}

// Sets one field and leaves the others at their defaults, which keeps the golden frame short. The
// byte-by-byte test at the end adds a name to it.
MirrorIntroduction viewingOnly() {
  MirrorIntroduction introduction;
  introduction.viewing = true;
  return introduction;
}

// The first four bytes are the length, high byte first, counting the type byte and the payload but
// not themselves. KeyEvent has length 5: type 07, kind 03, two bytes of key code and one for
// pressed. PointerEvent has 0x12, or 18: type, kind and two 8-byte doubles. An absent volume level
// is sent as FF, which cannot be confused with a real one because MirrorVolumeState stops at 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoldenFrames,
    ::testing::Values(
        GoldenCase{"KeyFrameRequest", MirrorMessage::keyFrameRequest(), "00 00 00 01 05"},
        GoldenCase{"TakeControl", MirrorMessage::takeControl(), "00 00 00 01 17"},
        GoldenCase{"ControlTrue", MirrorMessage::control(true), "00 00 00 02 16 01"},
        GoldenCase{"ControlFalse", MirrorMessage::control(false), "00 00 00 02 16 00"},
        GoldenCase{"PlainFrameAck", MirrorMessage::frameAck(), "00 00 00 01 06"},
        GoldenCase{"PairingBusy", MirrorMessage::pairing(MirrorPairingMessage::busy()), "00 00 00 01 13"},
        GoldenCase{"PairingUnpair", MirrorMessage::pairing(MirrorPairingMessage::unpair()), "00 00 00 01 14"},
        GoldenCase{"IntroductionViewingOnly", MirrorMessage::introduction(viewingOnly()),
                   "00 00 00 07 05 56 49 45 57 01 01"},
        GoldenCase{"ClipboardCapability", MirrorMessage::clipboard(MirrorClipboardMessage::capability(true)),
                   "00 00 00 07 06 43 4C 49 50 01 01"},
        GoldenCase{"PairingForm", MirrorMessage::pairing(MirrorPairingMessage::form(MirrorMacForm::mini)),
                   "00 00 00 03 19 01 03"},
        GoldenCase{"VolumeStateUnknownLevel",
                   MirrorMessage::volume(MirrorVolumeMessage::state(MirrorVolumeState(std::nullopt, true))),
                   "00 00 00 04 18 04 01 FF"},
        GoldenCase{"KeyEvent", MirrorMessage::input(MirrorInputEvent::key(0x0035, true)),
                   "00 00 00 05 07 03 00 35 01"},
        GoldenCase{"PointerEvent", MirrorMessage::input(MirrorInputEvent::pointer(0.5, 1.0)),
                   "00 00 00 12 07 00 3FE0000000000000 3FF0000000000000"}),
    [](const auto& info) { return std::string(info.param.label); });

// The one reader of the frame front, shared by the splitter and a channel's
// first-frame check: the length field as sent, the type byte once it is there.
TEST(MirrorWireFrameHeader, ReadsAsFarAsTheBytesGo) {
  using Header = MirrorWire::FrameHeader;
  // Below four bytes there is no header at all, with four there is a length without a type, and
  // from five on both are present. The reader passes no judgement: 0xFFFFFFFF comes back as sent,
  // and bytes after the fifth are ignored.
  const struct {
    Bytes bytes;
    std::optional<Header> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{0x00, 0x00, 0x01}, std::nullopt},
      {{0x00, 0x00, 0x01, 0x00}, Header{256, std::nullopt}},
      {{0x01, 0x02, 0x03, 0x04, 0x05}, Header{0x01020304, 5}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xAA}, Header{0xFFFFFFFF, 1}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(MirrorWire::frameHeader(test.bytes), test.expected) << test.bytes.size() << " bytes";
  }
  // Ties the reader to the encoder. The frame for control(true) has 6 bytes, so its length field
  // must say 2.
  const Bytes frame = MirrorWire::encode(MirrorMessage::control(true));
  EXPECT_EQ(MirrorWire::frameHeader(frame), (Header{static_cast<std::uint32_t>(frame.size() - 4), frame[4]}));
}

// An incomplete length field is no error. The bytes have to stay in place so that the next ones
// can be appended to them.
TEST(MirrorWireSplit, FewerThanFourBytesAreLeftUntouched) {
  for (const char* bytes : {"", "00", "00 00", "00 00 00"}) {
    Bytes buffer = hexBytes(bytes);
    EXPECT_TRUE(MirrorWire::messages(buffer).empty());
    EXPECT_EQ(buffer, hexBytes(bytes));
  }
}

// A frame holds at least its type byte, so length 0 can never become valid, and the call throws
// without waiting for a fifth byte.
TEST(MirrorWireSplit, ZeroLengthIsMalformedAtFourBytes) {
  Bytes buffer = hexBytes("00 00 00 00");
  EXPECT_THROW(MirrorWire::messages(buffer), MirrorWire::Malformed);
  EXPECT_EQ(buffer, hexBytes("00 00 00 00"));
}

// A length and type with the verdict expected for them. An accepted header still yields no
// message, because its payload has not arrived.
struct LimitCase {
  const char* label;
  const char* header;  // length field and type byte only
  bool throws;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << c.label;
}

class LengthLimits : public ::testing::TestWithParam<LimitCase> {};

// Judged from the first five bytes alone: an impossible frame throws before
// any payload arrives, a possible one waits for the rest.
TEST_P(LengthLimits, AreJudgedAsSoonAsFiveBytesArePresent) {
  const LimitCase& c = GetParam();
  Bytes buffer = hexBytes(c.header);
  if (c.throws) {
    EXPECT_THROW(MirrorWire::messages(buffer), MirrorWire::Malformed);
  } else {
    EXPECT_TRUE(MirrorWire::messages(buffer).empty());
  }
  // Holds for both outcomes: neither waiting nor throwing may consume the header.
  EXPECT_EQ(buffer, hexBytes(c.header));
}

// Where a type has two rows, they sit on either side of its limit: 0x0100 (256) passes for an
// introduction and 0x0101 does not. The limits apply to the length field, so they include the type
// byte. BusyWithPayload fails at length 2 because that message is a type byte alone. Types the
// reader does not know are capped as well, at 0x10000, so skipping them cannot make the buffer
// grow without bound.
INSTANTIATE_TEST_SUITE_P(Cases, LengthLimits,
                         ::testing::Values(LimitCase{"IntroductionOverLimit", "00 00 01 01 05", true},
                                           LimitCase{"IntroductionAtLimit", "00 00 01 00 05", false},
                                           LimitCase{"ClipboardContentOverBound", "00 00 40 10 0A", true},
                                           LimitCase{"ClipboardContentAtBound", "00 00 40 0F 0A", false},
                                           LimitCase{"ClipboardPutOverBound", "00 00 40 10 08", true},
                                           LimitCase{"ClipboardRequestOverBound", "00 00 40 10 09", true},
                                           LimitCase{"ClipboardNextOverBound", "00 00 40 10 0B", true},
                                           LimitCase{"BusyWithPayload", "00 00 00 02 13", true},
                                           LimitCase{"DisplaysOverLimit", "00 00 04 01 0C", true},
                                           LimitCase{"DisplaysAtLimit", "00 00 04 00 0C", false},
                                           LimitCase{"OfferOverLimit", "00 00 00 42 10", true},
                                           LimitCase{"AcceptOverLimit", "00 00 00 32 11", true},
                                           LimitCase{"StoredOverLimit", "00 00 04 01 15", true},
                                           LimitCase{"ControlOverLimit", "00 00 00 03 16", true},
                                           LimitCase{"VolumeOverLimit", "00 00 00 08 18", true},
                                           LimitCase{"FormOverLimit", "00 00 00 11 19", true},
                                           LimitCase{"FormAtLimit", "00 00 00 10 19", false},
                                           // This side's caps for the types the protocol leaves open.
                                           LimitCase{"VideoOverCap", "04 00 00 01 01", true},
                                           LimitCase{"VideoAtCap", "04 00 00 00 01", false},
                                           LimitCase{"VideoHugeLength", "FF FF FF FF 01", true},
                                           LimitCase{"FrameAckOverCap", "00 00 04 01 06", true},
                                           LimitCase{"FrameAckAtCap", "00 00 04 00 06", false},
                                           LimitCase{"InputOverCap", "00 01 00 01 07", true},
                                           LimitCase{"InputAtCap", "00 01 00 00 07", false},
                                           LimitCase{"UnknownOverCap", "00 01 00 01 03", true},
                                           LimitCase{"UnknownAtCap", "00 01 00 00 FF", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The counterpart to the zero length above. This length is beyond even the video cap of
// 0x04000000, yet the call waits, because the limit depends on the type.
TEST(MirrorWireSplit, LengthOnlyWaitsForTheTypeByte) {
  // Without the type byte no limit can be judged yet.
  Bytes buffer = hexBytes("FF FF FF FF");
  EXPECT_TRUE(MirrorWire::messages(buffer).empty());
  EXPECT_EQ(buffer.size(), 4u);
}

TEST(MirrorWireSplit, CapsAdmitTheLargestFramesThisSystemSends) {
  // 5120 x 5120 pixels at 1.5 bytes each are 39,321,600 bytes, just under the figure asked for
  // here.
  EXPECT_GE(MirrorFrameLimits::maxLength(1), 40'000'000u);  // an uncompressed 5120 x 5120 4:2:0 picture
  EXPECT_GE(MirrorFrameLimits::maxLength(6), 7u);
  // 256 characters of 25 bytes each (a family emoji) with the kind byte.
  EXPECT_GE(MirrorFrameLimits::maxLength(7), 2u + 256 * 25);
  // 16,399 is 0x400F, the clipboard bound in the table above.
  for (int type = 8; type <= 11; ++type)
    EXPECT_EQ(MirrorFrameLimits::maxLength(static_cast<std::uint8_t>(type)), 16'399u);
  // listed() and maxLength() differ: types 1 and 8 have no listed limit, but maxLength() still
  // gives a cap for them. Code that must always have a bound therefore needs maxLength().
  EXPECT_EQ(MirrorFrameLimits::listed(5), 256u);
  EXPECT_EQ(MirrorFrameLimits::listed(1), std::nullopt);
  EXPECT_EQ(MirrorFrameLimits::listed(8), std::nullopt);
}

// An unknown type yields no message and no error, so a peer can send newer types without breaking
// the stream. The known frame behind it shows that the skip covered exactly the length given; one
// byte off would spoil the next header.
TEST(MirrorWireSplit, UnknownTypesAreSkippedAndTheNextFrameIsRead) {
  for (const std::uint8_t type : {0, 2, 3, 4, 13, 14, 15, 26, 200, 255}) {
    Bytes buffer =
        concat({frameOf(type, hexBytes("01 02 03")), MirrorWire::encode(MirrorMessage::takeControl())});
    EXPECT_EQ(MirrorWire::messages(buffer), std::vector<MirrorMessage>{MirrorMessage::takeControl()})
        << int(type);
    EXPECT_TRUE(buffer.empty());
  }
}

// The pointer frame has 22 bytes, 4 for the length and 18 counted by it, so 11 stay behind after
// the first call. They must move to the front of the buffer, where the other 11 are then appended
// to complete the frame.
TEST(MirrorWireSplit, TwoFramesAndHalfAThirdLeaveExactlyTheHalf) {
  const Bytes third = MirrorWire::encode(MirrorMessage::input(MirrorInputEvent::pointer(0.25, 0.75)));
  const Bytes half(third.begin(), third.begin() + static_cast<std::ptrdiff_t>(third.size() / 2));
  Bytes buffer = concat({MirrorWire::encode(MirrorMessage::control(true)),
                         MirrorWire::encode(MirrorMessage::frameAck()), half});
  EXPECT_EQ(MirrorWire::messages(buffer),
            (std::vector<MirrorMessage>{MirrorMessage::control(true), MirrorMessage::frameAck()}));
  EXPECT_EQ(buffer, half);

  buffer.insert(buffer.end(), third.begin() + static_cast<std::ptrdiff_t>(half.size()), third.end());
  EXPECT_EQ(MirrorWire::messages(buffer),
            std::vector<MirrorMessage>{MirrorMessage::input(MirrorInputEvent::pointer(0.25, 0.75))});
  EXPECT_TRUE(buffer.empty());
}

// The parameter sets differ in size and fill, so a swapped or merged set would show.
MirrorVideoFrame bigKeyFrame() {
  MirrorVideoFrame frame;
  frame.isKeyFrame = true;
  frame.parameterSets = {Bytes(24, 0x40), Bytes(60, 0x42), Bytes(8, 0x44)};
  frame.sample.resize(6 * 1024 * 1024 + 7);
  for (std::size_t index = 0; index < frame.sample.size(); ++index) {
    // The first term alone repeats after 256 bytes. The shifted index adds 1 every 2048 bytes, so
    // a piece that is lost or put in the wrong place changes the content.
    frame.sample[index] = static_cast<std::uint8_t>(index * 31 + (index >> 11));
  }
  return frame;
}

TEST(MirrorWireSplit, MultiMegabyteVideoFrameIsReturnedOnceComplete) {
  const MirrorMessage video = MirrorMessage::video(bigKeyFrame());
  const Bytes frame = MirrorWire::encode(video);

  Bytes buffer;
  std::vector<MirrorMessage> received;
  std::size_t sent = 0;
  // An odd size just over 64 KiB, so the pieces do not line up with round block boundaries.
  const std::size_t piece = 64 * 1024 + 3;
  while (sent < frame.size()) {
    const std::size_t count = std::min(piece, frame.size() - sent);
    buffer.insert(buffer.end(), frame.begin() + static_cast<std::ptrdiff_t>(sent),
                  frame.begin() + static_cast<std::ptrdiff_t>(sent + count));
    sent += count;
    auto messages = MirrorWire::messages(buffer);
    // Until the last piece is in, the call must return nothing and leave all bytes received so far
    // in the buffer.
    if (sent < frame.size()) {
      ASSERT_TRUE(messages.empty());
      ASSERT_EQ(buffer.size(), sent);  // kept whole until it is complete
    }
    received.insert(received.end(), messages.begin(), messages.end());
  }
  ASSERT_EQ(received.size(), 1u);
  // Compared with == inside EXPECT_TRUE, so a failure does not try to print two messages of
  // several megabytes.
  EXPECT_TRUE(received[0] == video);
  EXPECT_TRUE(buffer.empty());
}

// The two good frames are already cut from the buffer when the third throws, and their messages
// are lost with the call's result. The bad frame stays first, so calling again with the same
// buffer would throw again. A caller cannot step over it by retrying.
TEST(MirrorWireSplit, AThrowLosesTheCallsMessagesAndLeavesTheOffendingFrameFirst) {
  const Bytes bad = hexBytes("00 00 00 02 16 02");  // control byte 2
  const Bytes after = MirrorWire::encode(MirrorMessage::takeControl());
  Bytes buffer = concat({MirrorWire::encode(MirrorMessage::frameAck()),
                         MirrorWire::encode(MirrorMessage::control(true)), bad, after});
  EXPECT_THROW(MirrorWire::messages(buffer), MirrorWire::Malformed);
  EXPECT_EQ(buffer, concat({bad, after}));
}

// The same rule for a frame that is refused by its header alone: length 257 is over the limit of
// 256, the good frame before it is gone, and the five header bytes remain.
TEST(MirrorWireSplit, AnOversizedHeaderBehindGoodFramesThrowsWithItFirst) {
  const Bytes header = hexBytes("00 00 01 01 05");
  Bytes buffer = concat({MirrorWire::encode(MirrorMessage::takeControl()), header});
  EXPECT_THROW(MirrorWire::messages(buffer), MirrorWire::Malformed);
  EXPECT_EQ(buffer, header);
}

// The buffer holds a million bytes in 5-byte frames. Moving the remaining bytes forward after each
// single frame would make this test very slow, so the splitter should remove what it has read in
// one go.
TEST(MirrorWireSplit, ManySmallFramesAreCutInOneCall) {
  const Bytes one = MirrorWire::encode(MirrorMessage::frameAck());
  const std::size_t count = 200'000;
  Bytes buffer;
  buffer.reserve(one.size() * count + 2);
  for (std::size_t index = 0; index < count; ++index) buffer.insert(buffer.end(), one.begin(), one.end());
  // Two bytes are too few for a length field, so they must survive as the start of a next frame.
  buffer.push_back(0);
  buffer.push_back(0);
  const std::vector<MirrorMessage> messages = MirrorWire::messages(buffer);
  EXPECT_EQ(messages.size(), count);
  EXPECT_EQ(buffer, hexBytes("00 00"));
}

// Feeding single bytes takes the splitter through each stage of one frame: partial length, length
// without type, partial payload and complete. Messages from all calls are collected, so one that
// came early or twice would show up in the comparison.
TEST(MirrorWireSplit, FrameFedByteByByteArrivesOnce) {
  MirrorIntroduction introduction = viewingOnly();
  introduction.name = "Ada's viewer";
  const MirrorMessage message = MirrorMessage::introduction(introduction);
  const Bytes frame = MirrorWire::encode(message);
  Bytes buffer;
  std::vector<MirrorMessage> received;
  for (const std::uint8_t byte : frame) {
    buffer.push_back(byte);
    for (auto& m : MirrorWire::messages(buffer)) received.push_back(std::move(m));
  }
  EXPECT_EQ(received, std::vector<MirrorMessage>{message});
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace velmoria
