// The pairing offer of a host session over real TLS (the pair key is bound
// to the connection), and the take-over of a verified pair connection.
#include <gtest/gtest.h>

#include <chrono>

#include "VelmoriaMirror/Pairing/MirrorDevicePairing.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/PairCandidateSource.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::Collected;
using hosttest::HostSessionRig;
using hosttest::MirrorTestViewer;
using hosttest::PairCandidateSource;
using State = MirrorTestViewer::State;

// Expected back in the offer: the first pairing test compares offer->mac with these sixteen bytes.
const Bytes hostMac(16, 0xA5);
// The addresses the host side hands over. They reach the viewer by two paths: with the stored pair
// after a new pairing, and in an Addresses message after a take-over.
const MirrorMacAddresses reachable{40123, {"192.0.2.10"}, "Test host"};

// A rig left with default options has no pairing and makes no offer. The 60s is the offer window,
// and the tests about lateness step 61s, one second past it.
HostSessionRig::Options pairingRig() {
  HostSessionRig::Options options;
  options.pairing = MirrorHostSession::Pairing{hostMac, 60s};
  return options;
}

// The form travels as a raw byte. The host must turn it back into MirrorMacForm::laptop, and the
// first test finds it with the name "Viewer" in the accepted device.
MirrorIntroduction askingToPair() {
  MirrorIntroduction introduction;
  introduction.pairing = MirrorDeviceKind::mac;
  introduction.formByte = static_cast<std::uint8_t>(MirrorMacForm::laptop);
  introduction.name = "Viewer";
  return introduction;
}

// With answer true the viewer accepts an offer by itself. With false the offer stays open, so a
// test can build the acceptance and choose when to send it.
MirrorTestViewer::Options viewerAskingToPair(bool answer) {
  MirrorTestViewer::Options options;
  options.introduction = askingToPair();
  options.answerPairing = answer;
  options.decode = false;
  return options;
}

// Returns a copy of the first offer in the order received, or nullopt if none came, so the result
// may outlive the snapshot it was read from.
std::optional<MirrorPairingMessage::Offer> offerOf(const State& state) {
  for (const auto& pairing : state.of<MirrorMessage::Pairing>()) {
    if (const auto* offer = std::get_if<MirrorPairingMessage::Offer>(&pairing.message.value)) return *offer;
  }
  return std::nullopt;
}

// Collects the pairing messages of one case in the order received. The result is empty when there
// are none, so callers check for that before they use front().
template <class Case>
std::vector<Case> pairingMessages(const State& state) {
  std::vector<Case> found;
  for (const auto& pairing : state.of<MirrorMessage::Pairing>()) {
    if (const auto* value = std::get_if<Case>(&pairing.message.value)) found.push_back(*value);
  }
  return found;
}

TEST(HostSessionPairing, OfferAndAcceptanceDeriveOneKeyThatTheOwnerStores) {
  Collected<MirrorPairedDevice> accepted;
  Collected<Bytes> unpaired;
  HostSessionRig::Options options = pairingRig();
  options.callbacks.onPairAccepted =
      [add = accepted.adder()](MirrorPairedDevice device, const MirrorHostSession::PairStoredReply& reply) {
        add(std::move(device));
        reply(reachable);
      };
  options.callbacks.onUnpair = unpaired.adder();
  HostSessionRig rig(std::move(options));
  auto viewer = rig.connect(viewerAskingToPair(true));
  ASSERT_TRUE(viewer->waitFor([](const State& state) { return state.pair.has_value(); }));

  const State state = viewer->snapshot();
  const auto offer = offerOf(state);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->mac, hostMac);
  ASSERT_EQ(offer->pair.size(), 16u);
  EXPECT_EQ(std::count(offer->pair.begin(), offer->pair.end(), 0), 0);
  ASSERT_EQ(accepted.size(), 1u);
  const MirrorPairedDevice device = accepted.items().front();
  EXPECT_EQ(device.id, offer->pair);
  EXPECT_EQ(device.key, state.pair->key) << "both ends derived the same key";
  EXPECT_EQ(device.key.size(), 32u);
  EXPECT_EQ(device.kind, MirrorDeviceKind::mac);
  EXPECT_EQ(device.form, MirrorMacForm::laptop);
  EXPECT_EQ(device.name, "Viewer");
  EXPECT_EQ(state.pair->addresses, reachable);
  // The form is a message apart from the stored pair and may not be there yet when the pair is, so
  // it needs its own wait and a fresh snapshot.
  EXPECT_TRUE(viewer->waitFor([](const State& s) {
    return !pairingMessages<MirrorPairingMessage::Form>(s).empty();
  })) << "the viewer reads forms and this host knows its own";
  // The host's form is mini while the viewer introduced itself as laptop, so an echo of the
  // viewer's own form would fail here.
  EXPECT_EQ(pairingMessages<MirrorPairingMessage::Form>(viewer->snapshot()).front().form,
            MirrorMacForm::mini);

  // The pair is proven on this connection: unpairing now ends the session.
  viewer->send(MirrorMessage::pairing(MirrorPairingMessage::unpair()));
  ASSERT_TRUE(unpaired.waitForCount(1));
  EXPECT_EQ(unpaired.items().front(), offer->pair);
  ASSERT_TRUE(rig.waitForEnded());
}

// Uses a valid acceptance that is merely late. The first one is logged as past the deadline; the
// second finds no offer left and is dropped without that log line or a key failure.
TEST(HostSessionPairing, ALateAcceptanceIsRefusedAndTheOfferIsSpent) {
  Collected<MirrorPairedDevice> accepted;
  HostSessionRig::Options options = pairingRig();
  options.callbacks.onPairAccepted = [add = accepted.adder()](MirrorPairedDevice device,
                                                              const MirrorHostSession::PairStoredReply&) {
    add(std::move(device));
  };
  HostSessionRig rig(std::move(options));
  auto viewer = rig.connect(viewerAskingToPair(false));
  ASSERT_TRUE(viewer->waitFor([](const State& state) { return offerOf(state).has_value(); }));
  const auto offer = *offerOf(viewer->snapshot());
  // The viewer does not answer here, so the test plays its part. The answer is made with this
  // connection's channel binding; otherwise the key could be at fault and not the time.
  MirrorDevicePairing pairing(MirrorDeviceKind::mac);
  const auto accept = pairing.answer(offer, viewer->channelBinding());
  ASSERT_TRUE(accept);

  rig.clock->sleep(61s);  // the window runs on while the computer sleeps
  viewer->send(*accept);
  ASSERT_TRUE(rig.logs.waitFor("Pair accept after deadline"));
  viewer->send(*accept);
  viewer->send(MirrorMessage::keyFrameRequest());  // a marker: it follows the second acceptance
  ASSERT_TRUE(rig.waitForEncoder());
  rig.settle();
  // A count of one after two acceptances shows that the second did not reach the deadline check.
  // The waits above come first because these checks are for things that must not happen.
  EXPECT_EQ(rig.logs.count("Pair accept after deadline"), 1u);
  EXPECT_FALSE(rig.logs.contains("Pair key failed"));
  EXPECT_EQ(accepted.size(), 0u);
}

// Runs the same steps twice, once with a pairing window that has run out and once with no pairing
// at all. Both times the viewer asks to pair, and it must still be served.
TEST(HostSessionPairing, NoOfferOutsideTheWindowOrWithoutPairing) {
  for (const bool pairing : {true, false}) {
    HostSessionRig rig(pairing ? pairingRig() : HostSessionRig::Options{});
    ASSERT_TRUE(rig.start());
    // The session is started before the clock moves, and the viewer connects afterwards. The
    // window is therefore not counted from the connection: 61s have gone by before this viewer
    // exists, and it gets no offer.
    rig.clock->advance(61s);
    auto viewer = rig.connect(viewerAskingToPair(true));
    ASSERT_TRUE(rig.waitForEncoder());
    rig.settle();
    ASSERT_TRUE(rig.capture->deliver());
    // A frame at the viewer proves that the session got past the introduction, so a missing offer
    // is not just one that is still on its way.
    ASSERT_TRUE(viewer->waitForVideoFrames(1)) << "served, just not offered";
    EXPECT_FALSE(offerOf(viewer->snapshot())) << (pairing ? "too late" : "not a pairing session");
  }
}

TEST(HostSessionPairing, AStoredPairThatCannotBeReportedIsCancelled) {
  Collected<MirrorHostSession::PairStoredReply> replies;
  Collected<Bytes> cancelled;
  HostSessionRig::Options options = pairingRig();
  // The reply is kept instead of called, which leaves the pair accepted but unanswered until the
  // test has stopped the session.
  options.callbacks.onPairAccepted = [add = replies.adder()](const MirrorPairedDevice&,
                                                             MirrorHostSession::PairStoredReply reply) {
    add(std::move(reply));
  };
  options.callbacks.onPairCancelled = cancelled.adder();
  HostSessionRig rig(std::move(options));
  auto viewer = rig.connect(viewerAskingToPair(true));
  ASSERT_TRUE(replies.waitForCount(1));
  auto reply = replies.items().front();
  // The offer can be read without a check because the host has already accepted this viewer's
  // answer to it.
  const Bytes pair = offerOf(viewer->snapshot())->pair;

  // The stop must come before the reply. The owner has then stored a pair the viewer will not hear
  // of, and the cancel callback names it by its id so that the owner can drop it.
  rig.session->stopSync();
  reply(reachable);
  ASSERT_TRUE(cancelled.waitForCount(1));
  EXPECT_EQ(cancelled.items().front(), pair);
  reply(reachable);  // once only
  // A second cancel could come later on the session's queue, so the queue is settled before the
  // count is checked.
  hosttest::settle(rig.session->queue());
  EXPECT_EQ(cancelled.size(), 1u);
  EXPECT_TRUE(pairingMessages<MirrorPairingMessage::Stored>(viewer->snapshot()).empty());
}

TEST(HostSessionPairing, AReplyAfterTheSessionWentIsCancelledToo) {
  Collected<MirrorHostSession::PairStoredReply> replies;
  Collected<Bytes> cancelled;
  HostSessionRig::Options options = pairingRig();
  options.callbacks.onPairAccepted = [add = replies.adder()](const MirrorPairedDevice&,
                                                             MirrorHostSession::PairStoredReply reply) {
    add(std::move(reply));
  };
  options.callbacks.onPairCancelled = cancelled.adder();
  // Held by pointer so that the test can destroy the whole rig before it replies. The stored reply
  // has to work without a living session and still reach the cancel callback.
  auto rig = std::make_unique<HostSessionRig>(std::move(options));
  auto viewer = rig->connect(viewerAskingToPair(true));
  ASSERT_TRUE(replies.waitForCount(1));
  auto reply = replies.items().front();
  const Bytes pair = offerOf(viewer->snapshot())->pair;
  rig.reset();
  reply(reachable);
  ASSERT_TRUE(cancelled.waitForCount(1));
  EXPECT_EQ(cancelled.items().front(), pair);
}

// The first sixteen bytes equal the device id used by the tests below. Display and quality are
// parameters because they are the viewer's wishes, which a take-over has to combine with the
// source given by the host.
MirrorIntroduction proving(std::optional<std::uint32_t> display, MirrorQuality quality) {
  MirrorIntroduction introduction;
  introduction.proof = MirrorPairProof{Bytes(16, 1), Bytes(8, 2), Bytes(32, 3)};
  introduction.display = display;
  introduction.quality = quality;
  introduction.formByte = static_cast<std::uint8_t>(MirrorMacForm::studio);
  return introduction;
}

// The candidate is verified and holds messages before the session knows of it. After the take-over
// the session must act on the introduction, replay what was held and own the channel from then on.
TEST(HostSessionPairCandidate, AVerifiedConnectionIsTakenOverWithTheMessagesItHeld) {
  HostSessionRig::Options options;
  options.captureDisplay = 7;
  options.displays = {MirrorRemoteDisplay{7, 0, 0, 640, 480, true, false, "Main"}};
  HostSessionRig rig(options);
  const MirrorPairedDevice device{Bytes(16, 1), platform::SecretBytes(Bytes(32, 9)), MirrorDeviceKind::mac,
                                  std::nullopt, std::nullopt};
  // Both ends take their session values from the same paired device, the viewer through
  // source.clientValues().
  PairCandidateSource source(device.sessionValues());
  MirrorTestViewer::Options viewerOptions;
  viewerOptions.introduction = proving(0, MirrorQuality::saver);
  viewerOptions.decode = false;
  auto viewer = MirrorTestViewer::connect(source.clientValues(), viewerOptions);
  auto candidate = source.waitForCandidate();
  ASSERT_TRUE(candidate);
  viewer->send(MirrorMessage::volume(MirrorVolumeMessage::subscribe()));
  viewer->send(MirrorMessage::input(MirrorInputEvent::key(0, true)));
  // Both messages must be held before the take-over. If they arrived after it, they would be
  // ordinary traffic and the test would not cover the replay.
  ASSERT_TRUE(source.waitForHeld(2));

  ASSERT_TRUE(
      rig.session->adoptPairCandidate(candidate, MirrorCaptureSource::display(7), device.id, reachable));
  ASSERT_TRUE(rig.waitForEncoder());
  // The introduction asked for display 0, yet capture starts on 7: the source passed to the
  // take-over decides.
  EXPECT_EQ(rig.capture->started()->source, MirrorCaptureSource::display(7));
  EXPECT_EQ(rig.capture->started()->maxLongEdge, 2560) << "the viewer's quality";
  EXPECT_EQ(rig.encoder()->settings().bitsPerSecond, 6'000'000);
  ASSERT_TRUE(viewer->waitFor([](const State& s) { return !s.of<MirrorMessage::Displays>().empty(); }));
  ASSERT_TRUE(viewer->waitFor([](const State& s) { return !s.volume().empty(); })) << "the held subscribe";
  const State state = viewer->snapshot();
  ASSERT_FALSE(pairingMessages<MirrorPairingMessage::Addresses>(state).empty());
  EXPECT_EQ(pairingMessages<MirrorPairingMessage::Addresses>(state).front().addresses, reachable);
  EXPECT_EQ(pairingMessages<MirrorPairingMessage::Form>(state).size(), 1u);
  EXPECT_EQ(state.of<MirrorMessage::Displays>().front().list.current, 7u);
  EXPECT_TRUE(rig.sink->posted().empty()) << "input held from before the picture streamed is dropped";

  // The handed-over channel keeps running on the pair queue; it is this session's now.
  rig.capture->deliver();
  ASSERT_TRUE(viewer->waitForVideoFrames(1));
  // The same key event that was dropped above is posted now, because a frame has reached the
  // viewer in between.
  viewer->send(MirrorMessage::input(MirrorInputEvent::key(0, true)));
  ASSERT_TRUE(rig.sink->waitForPosted(1));
  viewer->close();
  ASSERT_TRUE(rig.waitForEnded());
  EXPECT_TRUE(candidate->isHandedOver());
}

// rig.start() gives the session its source, so the take-over returns false. The viewer sees its
// connection end without having received a single message.
TEST(HostSessionPairCandidate, ASessionThatAlreadyHasASourceRefusesTheCandidateSilently) {
  HostSessionRig rig;
  ASSERT_TRUE(rig.start());
  const MirrorPairedDevice device{Bytes(16, 1), platform::SecretBytes(Bytes(32, 9)), MirrorDeviceKind::mac,
                                  std::nullopt, std::nullopt};
  PairCandidateSource source(device.sessionValues());
  MirrorTestViewer::Options viewerOptions;
  viewerOptions.introduction = proving(std::nullopt, MirrorQuality::standard);
  auto viewer = MirrorTestViewer::connect(source.clientValues(), viewerOptions);
  auto candidate = source.waitForCandidate();
  ASSERT_TRUE(candidate);
  EXPECT_FALSE(
      rig.session->adoptPairCandidate(candidate, MirrorCaptureSource::mainDisplay(), device.id, reachable));
  ASSERT_TRUE(viewer->waitForEnd());
  EXPECT_TRUE(viewer->snapshot().messages.empty());
  // The candidate's state is read on its own queue, not on the test's thread.
  EXPECT_FALSE(source.queue()->sync([&] { return candidate->isOpen(); }));
}

TEST(HostSessionPairCandidate, ACandidateWhoseConnectionEndedIsNotTaken) {
  HostSessionRig rig;
  const MirrorPairedDevice device{Bytes(16, 1), platform::SecretBytes(Bytes(32, 9)), MirrorDeviceKind::mac,
                                  std::nullopt, std::nullopt};
  PairCandidateSource source(device.sessionValues());
  MirrorTestViewer::Options viewerOptions;
  viewerOptions.introduction = proving(std::nullopt, MirrorQuality::standard);
  auto viewer = MirrorTestViewer::connect(source.clientValues(), viewerOptions);
  auto candidate = source.waitForCandidate();
  ASSERT_TRUE(candidate);
  viewer->close();
  ASSERT_TRUE(viewer->waitForEnd());
  // The viewer's end is seen on its own side first. The candidate notices later on its queue, so
  // the test polls until it is closed or the deadline passes; a take-over tried too early could
  // still find it open.
  const auto deadline = std::chrono::steady_clock::now() + hosttest::eventWait;
  while (source.queue()->sync([&] { return candidate->isOpen(); }) &&
         std::chrono::steady_clock::now() < deadline) {
    hosttest::settle(source.queue());
  }
  EXPECT_FALSE(
      rig.session->adoptPairCandidate(candidate, MirrorCaptureSource::mainDisplay(), device.id, reachable));
  EXPECT_FALSE(rig.capture->started());
}

}  // namespace
}  // namespace velmoria
