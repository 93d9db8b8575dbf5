// Every message case, written and read back unchanged, one frame each and
// all in one buffer.
#include "VelmoriaMirror/Wire/MirrorWire.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "VelmoriaMirror/tests/support/WireTestSupport.h"

namespace velmoria {
namespace {

// The bytes rise by 7 and wrap at 256: seed 250 gives 250, 1, 8. Since 7 is odd, a value returns
// only after 256 bytes, so lost or shifted bytes show up in a comparison. Different seeds keep
// neighbouring fields from being mistaken for each other.
Bytes seededBytes(std::size_t count, std::uint8_t seed) {
  Bytes bytes(count);
  for (std::size_t index = 0; index < count; ++index)
    bytes[index] = static_cast<std::uint8_t>(seed + index * 7);
  return bytes;
}

// Total comes before offset, as on the wire. Both have the same type, so the compiler does not
// notice if they are swapped.
MirrorClipboardChunk chunk(MirrorClipboardFormat format, std::uint32_t total, std::uint32_t offset,
                           Bytes bytes) {
  return MirrorClipboardChunk{format, total, offset, std::move(bytes)};
}

// Every field is set, so this one message exercises each kind of entry. All values must be ones
// the reader accepts, or the message would not come back equal.
MirrorIntroduction fullIntroduction() {
  MirrorIntroduction introduction;
  introduction.pairing = MirrorDeviceKind::mac;
  // The sizes 16, 8 and 32 are required. With any other size the reader takes the whole
  // introduction for a key-frame request.
  introduction.proof = MirrorPairProof{seededBytes(16, 1), seededBytes(8, 2), seededBytes(32, 3)};
  introduction.display = 0xDEADBEEF;
  introduction.showAll = true;
  introduction.viewing = true;
  introduction.quality = MirrorQuality::saver;
  introduction.formByte = 200;                                    // any byte travels; only 1 to 5 name a form
  introduction.name = std::string(60, 'n') + "\xC3\xA9\xC3\xA9";  // exactly 64 bytes
  return introduction;
}

// Takes a plain function pointer, so a lambda passed here must not capture anything. It has to set
// at least one field, because an introduction without entries comes back as a key-frame request.
MirrorIntroduction introductionWith(void (*set)(MirrorIntroduction&)) {
  MirrorIntroduction introduction;
  set(introduction);
  return introduction;
}

// Eight is the most a list may hold; the reader drops a list of nine.
MirrorDisplayList eightDisplays() {
  MirrorDisplayList list;
  // Counting starts at 1 because the reader drops a list with a display whose id is 0.
  for (std::uint32_t index = 1; index <= 8; ++index) {
    // The index is made signed before it is negated, since negating it unsigned would wrap: index
    // 2 gives x = -3840. The y values lie just above the smallest 32-bit integer and the height is
    // the largest unsigned one, so a lost sign or a narrowed field would show. Index 4 has an
    // empty name, and the two flags are set on different displays so that swapping them is
    // noticed.
    list.displays.push_back(
        MirrorRemoteDisplay{index * 1000, -static_cast<std::int32_t>(index) * 1920,
                            std::numeric_limits<std::int32_t>::min() + static_cast<std::int32_t>(index), 1920,
                            std::numeric_limits<std::uint32_t>::max(), index == 3, index == 1,
                            index == 4 ? "" : "Display \xE2\x84\x96" + std::to_string(index)});
  }
  // The current display has to be one of those listed, here the one from index 5. Otherwise the
  // reader drops the list.
  list.current = 5000;
  list.canShowAll = true;
  list.isShowingAll = false;
  return list;
}

// The dash in the name takes three bytes in UTF-8, so the name has 12 characters but 14 bytes, and
// a length counted in characters would not survive the trip.
MirrorMacAddresses someAddresses() {
  return MirrorMacAddresses{51'234, {"192.168.1.20", "fe80::1%en0", "10.0.0.7"}, "Studio \xE2\x80\x94 Ada"};
}

// Each message here must equal itself after the trip. That rules out NaN coordinates, names over
// 64 bytes or with invalid UTF-8, and introductions with nothing set. Where zero or an empty value
// is set on purpose, as with display 0 and form byte 0, it must come back as present and not as
// missing.
std::vector<MirrorMessage> everyCase() {
  using M = MirrorMessage;
  using V = MirrorVolumeMessage;
  using C = MirrorClipboardMessage;
  using CC = MirrorClipboardContent;
  using I = MirrorInputEvent;
  using P = MirrorPairingMessage;
  std::vector<M> all{
      M::video(MirrorVideoFrame{
          true, {seededBytes(23, 0x40), seededBytes(45, 0x42), seededBytes(7, 0x44)}, seededBytes(5000, 9)}),
      M::video(MirrorVideoFrame{false, {}, seededBytes(300, 1)}),
      M::video(MirrorVideoFrame{false, {}, {}}),
      M::video(MirrorVideoFrame{true, {Bytes{}, seededBytes(1, 0)}, {}}),
      M::volume(V::subscribe()),
      M::volume(V::support(MirrorVolumeSupport{})),
      M::volume(V::support(MirrorVolumeSupport{MirrorVolumeSupport::level, MirrorVolumeSupport::mute,
                                               MirrorVolumeSupport::allowed})),
      M::volume(V::support(MirrorVolumeSupport(0xF8))),  // unknown bits travel
      M::volume(V::request(7, MirrorVolumeAction::mute)),
      M::volume(V::request(0xFFFFFFFF, MirrorVolumeAction::decrease)),
      M::volume(V::request(0, MirrorVolumeAction::increase)),
      M::volume(V::result(42, true)),
      M::volume(V::result(43, false)),
      M::volume(V::state(MirrorVolumeState(0, false))),
      M::volume(V::state(MirrorVolumeState(100, true))),
      M::volume(V::state(MirrorVolumeState(std::nullopt, false))),
      M::frameAck(),
      M::clipboard(C::capability(true)),
      M::clipboard(C::capability(false)),
      M::clipboard(C::put(1, chunk(MirrorClipboardFormat::text, 5, 0, bytesOf("hello")))),
      M::clipboard(C::put(2, chunk(MirrorClipboardFormat::png, 1'048'576, 16'384, seededBytes(16'384, 3)))),
      M::clipboard(
          C::put(3, chunk(MirrorClipboardFormat::png, 0xFFFFFFFF, 4'294'950'911u, seededBytes(16'384, 5)))),
      M::clipboard(C::put(4, chunk(MirrorClipboardFormat::text, 0, 0, {}))),
      M::clipboard(C::request(0xABCDEF01)),
      M::clipboard(C::content(5, CC::chunk(chunk(MirrorClipboardFormat::text, 3, 0, bytesOf("abc"))))),
      M::clipboard(C::content(6, CC::empty())),
      M::clipboard(C::content(7, CC::tooLarge())),
      M::clipboard(C::content(8, CC::denied())),
      M::clipboard(C::content(9, CC::written())),
      M::clipboard(C::content(10, CC::changed())),
      M::clipboard(C::content(11, CC::writeFailed())),
      M::clipboard(C::next(12, 16'384)),
      M::input(I::pointer(0.25, 0.75)),
      M::input(I::pointer(-3.5, 1e300)),
      M::input(I::button(MirrorMouseButton::left, true, 0.1, 0.2)),
      M::input(I::button(MirrorMouseButton::right, false, 1, 0)),
      M::input(I::key(0xFFFF, false)),
      M::input(I::key(0, true)),
      M::input(I::text("")),
      M::input(I::text("h\xC3\xA9llo \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n")),
      M::introduction(fullIntroduction()),
      M::introduction(introductionWith([](MirrorIntroduction& i) { i.pairing = MirrorDeviceKind::iPhone; })),
      M::introduction(introductionWith([](MirrorIntroduction& i) { i.display = 0; })),
      M::introduction(introductionWith([](MirrorIntroduction& i) { i.showAll = true; })),
      M::introduction(introductionWith([](MirrorIntroduction& i) { i.quality = MirrorQuality::standard; })),
      M::introduction(introductionWith([](MirrorIntroduction& i) { i.formByte = 0; })),
      M::introduction(introductionWith([](MirrorIntroduction& i) { i.name = "x"; })),
      M::introduction(introductionWith([](MirrorIntroduction& i) {
        i.proof = MirrorPairProof{seededBytes(16, 4), seededBytes(8, 5), seededBytes(32, 6)};
      })),
      M::pairing(P::offer(seededBytes(16, 1), seededBytes(16, 2), seededBytes(32, 3))),
      M::pairing(P::accept(seededBytes(16, 4), seededBytes(32, 5))),
      M::pairing(P::addresses(someAddresses())),
      M::pairing(P::addresses(MirrorMacAddresses{0, {}, ""})),
      M::pairing(P::stored(seededBytes(16, 6), someAddresses())),
      M::pairing(P::busy()),
      M::pairing(P::unpair()),
      M::displays(MirrorDisplayList{7, {MirrorRemoteDisplay{7, 0, 0, 1, 1, false, false, ""}}, false, true}),
      M::displays(eightDisplays()),
      M::control(true),
      M::control(false),
      M::keyFrameRequest(),
      M::takeControl(),
  };
  // The phases come from allCases and are not listed by hand here.
  for (const auto phase : allCases<MirrorScrollPhase>())
    all.push_back(M::input(I::scroll(-0.01, 0.02, phase)));
  for (const auto form : allCases<MirrorMacForm>()) all.push_back(M::pairing(P::form(form)));
  for (const auto quality : allCases<MirrorQuality>()) {
    // A new introduction for each value keeps the earlier fields out. introductionWith cannot be
    // used, as its lambda would have to capture the loop's value.
    MirrorIntroduction introduction;
    introduction.quality = quality;
    all.push_back(M::introduction(introduction));
  }
  for (const auto kind : allCases<MirrorDeviceKind>()) {
    MirrorIntroduction introduction;
    introduction.pairing = kind;
    all.push_back(M::introduction(introduction));
  }
  return all;
}

TEST(MirrorWireRoundTrip, EveryCaseComesBackUnchanged) {
  for (const MirrorMessage& message : everyCase()) {
    Bytes buffer = MirrorWire::encode(message);
    const std::vector<MirrorMessage> read = MirrorWire::messages(buffer);
    // The assertion ends the test at once, so read[0] is not touched when nothing came back. The
    // printed message tells which case of the loop failed.
    ASSERT_EQ(read.size(), 1u) << ::testing::PrintToString(message);
    EXPECT_EQ(read[0], message);
    EXPECT_TRUE(buffer.empty());
  }
}

// Here the reader has to find each frame's end from its length alone, so a wrong length that a
// lone frame might hide would upset all the frames after it.
TEST(MirrorWireRoundTrip, AllCasesInOneBufferComeBackInOrder) {
  const std::vector<MirrorMessage> all = everyCase();
  Bytes buffer;
  for (const MirrorMessage& message : all) {
    const Bytes frame = MirrorWire::encode(message);
    buffer.insert(buffer.end(), frame.begin(), frame.end());
  }
  EXPECT_EQ(MirrorWire::messages(buffer), all);
  EXPECT_TRUE(buffer.empty());
}

TEST(MirrorWireRoundTrip, EveryFrameTheWritersBuildFitsItsTypesLimit) {
  // Frames at their limits: the largest clipboard frame and the fullest introduction.
  using C = MirrorClipboardMessage;
  const Bytes content = MirrorWire::encode(MirrorMessage::clipboard(
      C::content(1, MirrorClipboardContent::chunk(
                        chunk(MirrorClipboardFormat::png, 1'048'576, 0, seededBytes(16'384, 1))))));
  // The type byte, the id of 4, the result and format of 1 each, and total and offset of 4 each
  // make 15 bytes. With the chunk's 16,384 that is 16,399, and the 4 in front is the length field.
  EXPECT_EQ(content.size(), 4u + 16'399u);
  const Bytes offer = MirrorWire::encode(MirrorMessage::pairing(
      MirrorPairingMessage::offer(seededBytes(16, 1), seededBytes(16, 2), seededBytes(32, 3))));
  // One type byte and parts of 16, 16 and 32 bytes.
  EXPECT_EQ(offer.size(), 4u + 65u);
  const Bytes accept = MirrorWire::encode(
      MirrorMessage::pairing(MirrorPairingMessage::accept(seededBytes(16, 1), seededBytes(32, 3))));
  EXPECT_EQ(accept.size(), 4u + 49u);
  // The entries take 7, 61, 10, 6, 6, 7, 7 and 70 bytes, 174 in all, or 175 with the type byte.
  // The 70 are tag, length, leading 01 and a name at its limit of 64.
  EXPECT_LE(MirrorWire::encode(MirrorMessage::introduction(fullIntroduction())).size(), 4u + 256u);
}

// Coordinates travel as their bit patterns; the host clamps them later.
TEST(MirrorWireRoundTrip, NonFiniteCoordinatesAreKeptAsTheyAre) {
  // The low bits 123 mark this NaN, so a reader that returned some other NaN would be noticed.
  const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
  const double infinity = std::numeric_limits<double>::infinity();
  Bytes buffer = MirrorWire::encode(
      MirrorMessage::input(MirrorInputEvent::button(MirrorMouseButton::left, true, nan, -infinity)));
  const std::vector<MirrorMessage> read = MirrorWire::messages(buffer);
  ASSERT_EQ(read.size(), 1u);
  const auto& button =
      std::get<MirrorInputEvent::Button>(std::get<MirrorMessage::Input>(read[0].value).event.value);
  // The bits are compared because a NaN is not equal even to itself. The infinity below can be
  // compared as a number.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(button.x), 0x7FF8000000000123u);
  EXPECT_EQ(button.y, -infinity);
}

}  // namespace
}  // namespace velmoria
