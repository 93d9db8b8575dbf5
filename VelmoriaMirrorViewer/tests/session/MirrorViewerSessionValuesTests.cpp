// The values route against a stand-in host over loopback TLS: the race, the
// introduction, the messages handed to the owner, the video path and the
// pairing handshake with its grace.
#include <gtest/gtest.h>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/session/support/MessageChecks.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/TestStreams.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"

namespace velmoria {
namespace {

using sessiontest::contains;
using sessiontest::countOf;
using sessiontest::kindsOf;
using sessiontest::SessionProbe;
using sessiontest::smallStream;
using sessiontest::StandInHost;
using State = MirrorViewerSession::State;
using Strings = std::vector<std::string>;

// The last two parameters stand in the opposite order to the route's own fields, so a pairing test
// can name its device kind and keep the standard quality. With no device kind the session only
// watches.
MirrorViewerSession::ValuesRoute valuesRoute(const StandInHost& host,
                                             std::optional<MirrorDeviceKind> pairing = std::nullopt,
                                             MirrorQuality quality = MirrorQuality::standard) {
  return {host.invitation(), quality, pairing};
}

// A host that offers pairing only when the test says so.
sessiontest::HostBehaviour withoutOffers() {
  sessiontest::HostBehaviour behaviour;
  // Lets a test place frames before the offer, or send offers of its own making, instead of having
  // the host answer the introduction at once.
  behaviour.offersPairing = false;
  return behaviour;
}

// Waits until the host has received `count` messages on connection 0 and returns them.
std::vector<MirrorMessage> hostReceived(StandInHost& host, std::size_t count) {
  auto& received = host.connection(0).received;
  // An EXPECT, since an ASSERT cannot be used in a function that returns a value. The count runs
  // from the start of the connection, so it includes the two messages the viewer sends on
  // attaching, and the returned list may be longer than asked for.
  EXPECT_TRUE(received.waitForCount(count)) << "host has " << received.size() << " of " << count;
  return received.items();
}

TEST(MirrorViewerSessionValuesTests, WatchesTheHostsPictureAcknowledgingEveryFrame) {
  StandInHost host;
  SessionProbe probe(valuesRoute(host));
  probe.start();

  // Without a pairing kind the session asks for a key frame in place of an introduction.
  EXPECT_EQ(kindsOf(hostReceived(host, 2)), (Strings{"keyFrameRequest", "subscribe"}));
  EXPECT_EQ(probe.events.items(), Strings{"connected true"});
  EXPECT_EQ(probe.state(), State::attached);

  // A delta frame before any key frame cannot be shown: a key frame is asked
  // for, then the frame acknowledged. Then the whole stream.
  const auto& stream = smallStream();
  // The refused delta is never shown but still answered with an acknowledgement, so it adds one
  // ack and one key frame request to the totals below and no picture.
  host.send(0, MirrorMessage::video(stream.frames[1]));
  for (const auto& frame : stream.frames) host.send(0, MirrorMessage::video(frame));

  ASSERT_TRUE(probe.sink->shown().waitForCount(stream.frames.size()));
  // Two opening messages, the request and ack for the refused delta, then one ack for each frame
  // of the stream: a stream of four frames would make eight.
  const auto received = hostReceived(host, 2 + 2 + stream.frames.size());
  const Strings kinds = kindsOf(received);
  EXPECT_EQ(Strings(kinds.begin(), kinds.begin() + 4),
            (Strings{"keyFrameRequest", "subscribe", "keyFrameRequest", "ack"}));
  EXPECT_EQ(countOf(received, "ack"), stream.frames.size() + 1);
  // One from attaching and one for the refused delta. The stream starts with a key frame, so it
  // must cause no further request.
  EXPECT_EQ(countOf(received, "keyFrameRequest"), 2u);

  const auto shown = probe.sink->shown().items();
  // Must stop the test on a mismatch, because the loop uses the same index for the shown and the
  // source pictures.
  ASSERT_EQ(shown.size(), stream.frames.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Compared with a tolerance, since a picture that went through video coding does not come back
    // byte for byte.
    EXPECT_LT(viewertest::meanDifference(stream.pictures[i], 320, 240, shown[i]), 4.0) << "picture " << i;
  }
  // The second key frame carries the same parameter sets: no new decoder.
  EXPECT_EQ(probe.events.items(), (Strings{"connected true", "content 320x240"}));
}

TEST(MirrorViewerSessionValuesTests, HandsTheHostsMessagesToItsOwnerAndSendsItsOwn) {
  StandInHost host;
  SessionProbe probe(valuesRoute(host));
  probe.start();
  // Both opening messages have to be in first, so that the viewer's own messages are found at
  // indexes 2 to 4 below.
  hostReceived(host, 2);

  // Messages only a viewer sends, and pairing messages an attached session
  // has no use for, change nothing.
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::busy()));
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::unpair()));
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::addresses(host.addresses())));
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::accept(Bytes(16, 1), Bytes(32, 2))));
  host.send(0, MirrorMessage::input(MirrorInputEvent::key(12, true)));
  host.send(0, MirrorMessage::takeControl());
  host.send(0, MirrorMessage::keyFrameRequest());
  host.send(0, MirrorMessage::frameAck());

  // These follow the ignored messages on the same ordered connection. Once their four events have
  // arrived the earlier messages have been handled too, and the exact event list shows that they
  // reported nothing.
  host.send(0, MirrorMessage::displays(sessiontest::twoDisplays()));
  host.send(0, MirrorMessage::control(true));
  host.send(0, MirrorMessage::volume(MirrorVolumeMessage::state({40, false})));
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::form(MirrorMacForm::studio)));
  ASSERT_TRUE(probe.events.waitForCount(5));
  EXPECT_EQ(probe.events.items(),
            (Strings{"connected true", "displays", "control true", "volume", "form 4"}));
  EXPECT_EQ(probe.displays.items().front(), sessiontest::twoDisplays());
  EXPECT_EQ(probe.volumes.items().front(), MirrorVolumeMessage::state({40, false}));
  EXPECT_EQ(probe.state(), State::attached);

  probe.session->sendInput(MirrorInputEvent::pointer(0.25, 0.75));
  probe.session->takeControl();
  probe.session->requestVolume(MirrorVolumeAction::increase, 3);
  // Two opening messages and the three just sent, in the order of the calls. A reply to one of the
  // ignored messages would shift the indexes and fail the comparisons.
  const auto received = hostReceived(host, 5);
  EXPECT_EQ(received[2], MirrorMessage::input(MirrorInputEvent::pointer(0.25, 0.75)));
  EXPECT_EQ(received[3], MirrorMessage::takeControl());
  EXPECT_EQ(received[4],
            MirrorMessage::volume(MirrorVolumeMessage::request(3, MirrorVolumeAction::increase)));
}

TEST(MirrorViewerSessionValuesTests, RouteWithoutAUsableConnectionEndsAsNotConnected) {
  struct Case {
    const char* name;
    // A function rather than a value, because the invitation exists only once the case has its own
    // host.
    std::function<MirrorSessionValues(const StandInHost&)> values;
  };
  const Case cases[] = {
      {"wrong key",
       [](const StandInHost& host) {
         auto values = host.invitation();
         // The address still leads to the host, but a fresh random key does not match the one it
         // holds, so no connection becomes usable.
         values.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
         return values;
       }},
      {"no address",
       [](const StandInHost& host) {
         auto values = host.invitation();
         values.addresses.clear();
         return values;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host;
    SessionProbe probe(
        MirrorViewerSession::ValuesRoute{c.values(host), MirrorQuality::standard, std::nullopt});
    probe.start();
    ASSERT_TRUE(probe.events.waitForCount(1));
    // Reported while still routing; the session stops right after.
    EXPECT_EQ(probe.events.items(), Strings{"connected false (routing)"});
    EXPECT_EQ(probe.state(), State::stopped);
  }
}

TEST(MirrorViewerSessionValuesTests, PairingViewerIntroducesItselfAndKeepsThePairTheHostStored) {
  // Two qualities, because the introduction names the quality only when it differs from the
  // standard one. Each round has a new host, so its connection is number 0 again and its list of
  // stored pairs starts empty.
  for (MirrorQuality quality : {MirrorQuality::standard, MirrorQuality::saver}) {
    SCOPED_TRACE(static_cast<int>(quality));
    StandInHost host;
    SessionProbe probe(valuesRoute(host, MirrorDeviceKind::mac, quality));
    probe.start();

    ASSERT_TRUE(probe.paired.waitForCount(1));
    const auto received = hostReceived(host, 3);
    EXPECT_EQ(kindsOf(received), (Strings{"introduction", "subscribe", "accept"}));
    // The whole introduction is compared, so fields not set here must keep their defaults.
    MirrorIntroduction expected;
    expected.pairing = MirrorDeviceKind::mac;
    expected.display = 0;
    if (quality != MirrorQuality::standard) expected.quality = quality;
    expected.formByte = 2;
    expected.name = "Viewer";
    EXPECT_EQ(received[0], MirrorMessage::introduction(expected));

    // Both ends hold the same pair: the viewer's key is the host's.
    ASSERT_TRUE(host.stored().waitForCount(1));
    const MirrorDevicePair stored = host.stored().items().front();
    const MirrorDevicePair pair = probe.paired.items().front();
    // The viewer puts the pair together from two messages: the offer brings the id and the host's
    // mac, the stored message brings the addresses. The key comes from neither; the offer carries
    // just a public key, from which the viewer has to reach the same secret as the host.
    EXPECT_EQ(pair, MirrorDevicePair::make(stored.id, stored.key, host.mac(), host.addresses()));
    EXPECT_FALSE(pair.owner.has_value());
    EXPECT_FALSE(pair.form.has_value());

    // Proven before any frame: the grace is never armed.
    host.send(0, MirrorMessage::video(smallStream().frames[0]));
    ASSERT_TRUE(probe.sink->shown().waitForCount(1));
    probe.settle();
    EXPECT_EQ(probe.deadlines.setCount(), 0u);
  }
}

TEST(MirrorViewerSessionValuesTests, OnlyTheFirstOfferIsAnsweredAndOnlyItsPairIsStored) {
  StandInHost host(withoutOffers());
  SessionProbe probe(valuesRoute(host, MirrorDeviceKind::mac));
  probe.start();
  hostReceived(host, 2);

  const Bytes firstPair(16, 0x11);
  const Bytes secondPair(16, 0x22);
  const Bytes mac(16, 0x33);
  // A real public key, as the viewer has to compute with it to answer the offer. The ids and the
  // mac are merely carried and compared, so repeated bytes will do.
  const Bytes hostKey = platform::X25519PrivateKey::generate().publicKey();
  // Stored before any offer was answered.
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::stored(firstPair, host.addresses())));
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::offer(firstPair, mac, hostKey)));
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::offer(secondPair, mac, hostKey)));
  // Another pair than the one answered.
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::stored(secondPair, host.addresses())));
  // A marker: its event can arrive only after the four pairing messages before it were handled, so
  // the absence of a paired event is then certain without waiting for a timeout.
  host.send(0, MirrorMessage::displays(sessiontest::twoDisplays()));
  ASSERT_TRUE(probe.events.waitForCount(2));
  EXPECT_EQ(probe.events.items(), (Strings{"connected true", "displays"}));
  const auto received = hostReceived(host, 3);
  EXPECT_EQ(kindsOf(received), (Strings{"introduction", "subscribe", "accept"}));
  EXPECT_EQ(std::get<MirrorPairingMessage::Accept>(
                std::get<MirrorMessage::Pairing>(received[2].value).message.value)
                .pair,
            firstPair);

  // The answered pair is still pending.
  host.send(0, MirrorMessage::pairing(MirrorPairingMessage::stored(firstPair, host.addresses())));
  // Neither the early stored message nor the one for the other pair may have used up the pending
  // answer, or this one would go unheard.
  ASSERT_TRUE(probe.paired.waitForCount(1));
  EXPECT_EQ(probe.paired.items().front().id, firstPair);
  EXPECT_EQ(probe.paired.items().front().mac, mac);
}

TEST(MirrorViewerSessionValuesTests, PairingGraceIsArmedOnceFromTheFirstFrame) {
  StandInHost host(withoutOffers());
  SessionProbe probe(valuesRoute(host, MirrorDeviceKind::mac));
  probe.start();
  hostReceived(host, 2);
  probe.settle();
  // The settling before this lets queued work finish, so that a count of zero means no deadline
  // was set rather than not set yet.
  EXPECT_EQ(probe.deadlines.setCount(), 0u) << "armed before any frame";

  for (int i = 0; i < 3; ++i) host.send(0, MirrorMessage::video(smallStream().frames[i]));
  ASSERT_TRUE(probe.sink->shown().waitForCount(3));
  probe.settle();
  // Three frames leave a single entry. Setting the grace again with each frame would show up here
  // as more entries or in the total count at the end.
  EXPECT_EQ(probe.deadlines.pending(), std::vector<MirrorViewerSession::Seconds>{sessiontest::pairingGrace});

  // The test makes the deadline pass by hand, so no real time goes by. The result is the number of
  // deadlines that fired.
  EXPECT_EQ(probe.deadlines.pass(sessiontest::pairingGrace), 1);
  probe.settle();
  // A missed pairing does not end the session: this frame is still shown, and it must not start a
  // second grace.
  host.send(0, MirrorMessage::video(smallStream().frames[3]));
  ASSERT_TRUE(probe.sink->shown().waitForCount(4));
  probe.settle();
  EXPECT_EQ(probe.deadlines.setCount(), 1u);
  EXPECT_EQ(probe.events.items(), (Strings{"connected true", "content 320x240", "pairing missed"}));
}

TEST(MirrorViewerSessionValuesTests, PairingStoredWithinTheGraceIsNotMissed) {
  StandInHost host(withoutOffers());
  SessionProbe probe(valuesRoute(host, MirrorDeviceKind::mac));
  probe.start();
  hostReceived(host, 2);

  host.send(0, MirrorMessage::video(smallStream().frames[0]));
  ASSERT_TRUE(probe.sink->shown().waitForCount(1));
  // Later than the first frame, within the grace.
  host.offerPairing(0);
  ASSERT_TRUE(probe.paired.waitForCount(1));
  // The deadline is still pending after the pair was stored and does fire. What keeps the session
  // quiet is that nothing is outstanding by then, not a cancelled deadline.
  EXPECT_EQ(probe.deadlines.pass(sessiontest::pairingGrace), 1);
  probe.settle();
  EXPECT_FALSE(contains(probe.events.items(), "pairing missed"));
}

}  // namespace
}  // namespace velmoria
