// What the writers fit into a frame: display lists cut to 8 displays with
// 64-byte names, addresses blocks fitted to their frame's limit, and the
// inputs that stop the process.
#include "VelmoriaMirror/Wire/MirrorWire.h"

#include <gtest/gtest.h>

#include "VelmoriaMirror/tests/support/WireTestSupport.h"

namespace velmoria {
namespace {

// Family: man, woman, girl and boy joined: 25 bytes, one character.
constexpr char familyText[] =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91"
    "\xA6";

// Sends a message through the writer and then the reader, so a test sees what a peer would get. A
// frame the reader refuses leaves the vector empty.
std::vector<MirrorMessage> trip(const MirrorMessage& message) {
  Bytes buffer = MirrorWire::encode(message);
  return MirrorWire::messages(buffer);
}

// Displays 1 to `count`, with `current` (an id, possibly past the list) current.
struct ListShape {
  std::uint32_t count;
  // Not checked against `count`, so a test can name a display that the writer's cut removes.
  std::uint32_t current;
};

MirrorDisplayList displays(ListShape shape) {
  MirrorDisplayList list;
  for (std::uint32_t id = 1; id <= shape.count; ++id) {
    // The x position and the name derive from the id (display 2 sits at 200 as "Screen 2"), so a
    // lost or swapped entry shows up in a comparison.
    list.displays.push_back(MirrorRemoteDisplay{id, static_cast<std::int32_t>(id) * 100, 0, 800, 600, id == 1,
                                                false, "Screen " + std::to_string(id)});
  }
  list.current = shape.current;
  return list;
}

TEST(MirrorWireDisplays, NineDisplaysArriveAsTheFirstEight) {
  MirrorDisplayList expected = displays({.count = 8, .current = 2});
  EXPECT_EQ(trip(MirrorMessage::displays(displays({.count = 9, .current = 2}))),
            std::vector<MirrorMessage>{MirrorMessage::displays(expected)});
}

TEST(MirrorWireDisplays, AListWhoseCurrentWasTheNinthIsDroppedByTheReader) {
  // The writer keeps displays 1 to 8 but still sends 9 as current. The reader finds no such
  // display in the list and yields no message at all.
  EXPECT_TRUE(trip(MirrorMessage::displays(displays({.count = 9, .current = 9}))).empty());
}

TEST(MirrorWireDisplays, NamesAreCutToSixtyFourBytesAtACharacterBoundary) {
  MirrorDisplayList list = displays({.count = 3, .current = 1});
  list.displays[0].name = std::string(70, 'd');
  // 50 + 25 = 75 bytes pass the limit of 64, and the family counts as one character, so all of it
  // goes and 50 bytes remain. The next name is 39 + 25 = 64 bytes and stays whole.
  list.displays[1].name = std::string(50, 'd') + familyText;
  list.displays[2].name = std::string(39, 'd') + familyText;
  const auto read = trip(MirrorMessage::displays(list));
  // ASSERT rather than EXPECT, since the next line indexes the first message.
  ASSERT_EQ(read.size(), 1u);
  const MirrorDisplayList& received = std::get<MirrorMessage::Displays>(read[0].value).list;
  EXPECT_EQ(received.displays[0].name, std::string(64, 'd'));
  EXPECT_EQ(received.displays[1].name, std::string(50, 'd'));
  EXPECT_EQ(received.displays[2].name, std::string(39, 'd') + familyText);
}

TEST(MirrorWireDisplays, ListFlagsTravelAsBits) {
  for (const bool canShowAll : {false, true}) {
    for (const bool showingAll : {false, true}) {
      MirrorDisplayList list = displays({.count = 1, .current = 1});
      list.canShowAll = canShowAll;
      list.isShowingAll = showingAll;
      const Bytes frame = MirrorWire::encode(MirrorMessage::displays(list));
      // The flags are the frame's last byte: bit 0 for `canShowAll`, bit 1 for `isShowingAll`, so
      // both together give 3.
      EXPECT_EQ(frame.back(), (canShowAll ? 1 : 0) | (showingAll ? 2 : 0));
      EXPECT_EQ(trip(MirrorMessage::displays(list)),
                std::vector<MirrorMessage>{MirrorMessage::displays(list)});
    }
  }
}

MirrorMacAddresses addressesOf(std::vector<std::string> addresses, std::string name = "Mac") {
  return MirrorMacAddresses{4242, std::move(addresses), std::move(name)};
}

// Sends the block inside a `stored` message and unwraps the two nested variants on the other side.
// The 16 bytes of 0x5A only fill the message's other field.
MirrorMacAddresses receivedStored(const MirrorMacAddresses& sent) {
  const auto read = trip(MirrorMessage::pairing(MirrorPairingMessage::stored(Bytes(16, 0x5A), sent)));
  EXPECT_EQ(read.size(), 1u);
  // ASSERT macros return void and cannot be used in a function with a result. Returning an empty
  // block avoids indexing a missing message.
  if (read.size() != 1) return {};
  return std::get<MirrorPairingMessage::Stored>(std::get<MirrorMessage::Pairing>(read[0].value).message.value)
      .addresses;
}

TEST(MirrorWireAddresses, TwentyAddressesOfAHundredBytesCarryTheFirstEight) {
  std::vector<std::string> addresses;
  // Each address repeats its own letter, 'a' to 't', so the comparison also proves which eight
  // came and in what order. Nine would take 9 x 101 = 909 of the 1,000 bytes left beside the
  // 3-byte name, so it is the limit of eight that cuts here, not the frame.
  for (char c = 'a'; c < 'a' + 20; ++c) addresses.push_back(std::string(100, c));
  const MirrorMacAddresses received = receivedStored(addressesOf(addresses));
  EXPECT_EQ(received.addresses, std::vector<std::string>(addresses.begin(), addresses.begin() + 8));
  EXPECT_EQ(received.port, 4242);
  EXPECT_EQ(received.name, "Mac");
}

TEST(MirrorWireAddresses, AddressesOver255BytesArePassedOver) {
  // An overlong address is skipped and the ones after it are still taken, unlike one that merely
  // does not fit the frame, which ends the taking. 255 bytes is the longest accepted.
  const MirrorMacAddresses received = receivedStored(
      addressesOf({std::string(300, 'x'), std::string(256, 'y'), "10.0.0.1", std::string(255, 'z')}));
  EXPECT_EQ(received.addresses, (std::vector<std::string>{"10.0.0.1", std::string(255, 'z')}));
}

TEST(MirrorWireAddresses, TakingStopsAtTheFirstAddressThatDoesNotFit) {
  // Name of 255 bytes: stored leaves 1,024 - 17 - 4 - 255 = 748 bytes, room
  // for three addresses of 200 bytes (201 each); the short one after the
  // fourth is not tried.
  const std::string name(255, 'n');
  const MirrorMacAddresses received =
      receivedStored(addressesOf({std::string(200, 'a'), std::string(200, 'b'), std::string(200, 'c'),
                                  std::string(200, 'd'), "10.0.0.1"},
                                 name));
  EXPECT_EQ(received.addresses,
            (std::vector<std::string>{std::string(200, 'a'), std::string(200, 'b'), std::string(200, 'c')}));
  EXPECT_EQ(received.name, name);
}

TEST(MirrorWireAddresses, ABlockThatFillsItsFrameExactlyIsWrittenAndRead) {
  // addresses leaves 1,024 - 1 - 4 - 255 = 764 bytes: 3 x 201 + 161.
  const MirrorMacAddresses sent = addressesOf(
      {std::string(200, 'a'), std::string(200, 'b'), std::string(200, 'c'), std::string(160, 'd')},
      std::string(255, 'n'));
  const MirrorMessage message = MirrorMessage::pairing(MirrorPairingMessage::addresses(sent));
  // The 4 bytes are the length in front of the payload, which is at its limit of 1,024.
  EXPECT_EQ(MirrorWire::encode(message).size(), 4u + 1'024u);
  EXPECT_EQ(trip(message), std::vector<MirrorMessage>{message});

  MirrorMacAddresses oneByteMore = sent;
  // The fourth address now needs 162 bytes where 161 are left, so it is dropped whole and three
  // arrive.
  oneByteMore.addresses[3] += "d";
  const auto read = trip(MirrorMessage::pairing(MirrorPairingMessage::addresses(oneByteMore)));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(
      std::get<MirrorPairingMessage::Addresses>(std::get<MirrorMessage::Pairing>(read[0].value).message.value)
          .addresses.addresses.size(),
      3u);
}

TEST(MirrorWireAddresses, TheNameIsCutTo255BytesAtACharacterBoundary) {
  EXPECT_EQ(receivedStored(addressesOf({}, std::string(300, 'n'))).name, std::string(255, 'n'));
  // 240 + 25 = 265 bytes exceed 255, so the cut falls before the family, not inside it.
  EXPECT_EQ(receivedStored(addressesOf({}, std::string(240, 'n') + familyText)).name, std::string(240, 'n'));
}

TEST(MirrorWireAddresses, InvalidTextGoesOutReplacedSoThePeerCanReadIt) {
  // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte letter whose second byte is absent. Each
  // becomes U+FFFD, three bytes long, so the text grows: the name goes from 4 bytes to 6.
  const MirrorMacAddresses received = receivedStored(addressesOf({"10.0.0.\xFF"}, "Mac\xC3"));
  EXPECT_EQ(received.addresses, std::vector<std::string>{"10.0.0.\xEF\xBF\xBD"});
  EXPECT_EQ(received.name, "Mac\xEF\xBF\xBD");
}

TEST(MirrorWireVolume, ALevelAssignedAbove100IsSentAs100) {
  MirrorVolumeState state;
  state.level = 150;
  // Four bytes of length come first, then a payload of four, whose last byte is the level: 0x64 is
  // 100.
  EXPECT_EQ(MirrorWire::encode(MirrorMessage::volume(MirrorVolumeMessage::state(state))),
            hexBytes("00 00 00 04 18 04 00 64"));
}

TEST(MirrorWireWriterDeathTest, MoreThan65535ParameterSetsStopTheProcess) {
  MirrorVideoFrame frame;
  // One more than a 16-bit count can hold. The sets themselves stay empty, so only their number
  // matters.
  frame.parameterSets.resize(65'536);
  // The statement runs in a child process, whose error output must contain this text.
  EXPECT_DEATH(MirrorWire::encode(MirrorMessage::video(frame)), "65,535 parameter sets");
}

}  // namespace
}  // namespace velmoria
