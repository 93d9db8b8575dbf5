// The host controller with real sessions and a real pair listener over
// loopback TLS (capture and encoder from the host's test kit), driven on a
// test main loop: start and its checks, seats and their expiry, control
// between viewers, a first pairing stored and announced with the pair
// listener's port, paired viewers coming back through the dialer, and the
// stuck-capture flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <variant>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/tests/controller/support/ControllerRig.h"

namespace velmoria {
namespace {

using hosttest::ControllerRig;
using hosttest::MirrorTestViewer;
using Kind = MirrorHostController::StartError::Kind;

std::vector<bool> controlMessages(const MirrorTestViewer::State& state) {
  std::vector<bool> values;
  for (const auto& control : state.of<MirrorMessage::Control>()) values.push_back(control.controls);
  return values;
}

std::vector<bool> controlMessages(const std::vector<MirrorMessage>& messages) {
  std::vector<bool> values;
  for (const auto& message : messages) {
    if (const auto* control = std::get_if<MirrorMessage::Control>(&message.value))
      values.push_back(control->controls);
  }
  return values;
}

Bytes attemptOf(std::uint64_t number) {
  Bytes bytes(8);
  for (int index = 7; index >= 0; --index, number >>= 8)
    bytes[index] = static_cast<std::uint8_t>(number & 0xFF);
  return bytes;
}

TEST(HostControllerStartTest, ChecksRunInOrderAndChangeNothingWhenTheyFail) {
  struct Case {
    bool enabled;
    bool screen;
    bool network;
    Kind expected;
  };
  const std::vector<Case> cases{
      {false, false, false, Kind::switchOff},
      {true, false, false, Kind::screenCaptureNotAllowed},
      {true, true, false, Kind::noNetwork},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    if (c.enabled) rig.enable();
    rig.screenAllowed = c.screen;
    if (!c.network) rig.addresses.clear();
    const int changes = rig.changes;
    auto result = rig.start("add-device", true);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.expected);
    EXPECT_EQ(rig.changes, changes);
    EXPECT_FALSE(rig.controller->isWaiting());
    EXPECT_FALSE(rig.controller->sessionAllowsInput().has_value());
    EXPECT_EQ(rig.sessionsMade(), 0u);
  }
}

TEST(HostControllerSeatsTest, OneWaitingSeatPerRequestAndSeatIdsAreNeverReused) {
  ControllerRig rig({.withInput = false});
  rig.enable();
  auto first = rig.start("add-device", false);
  ASSERT_TRUE(first.ok());
  EXPECT_NE(first.value().port, 0);
  EXPECT_FALSE(first.value().mac.has_value());
  EXPECT_TRUE(rig.controller->isWaiting());
  EXPECT_EQ(rig.controller->sessionAllowsInput(), std::optional<bool>(false));

  // A second start of the request replaces the waiting seat.
  auto second = rig.start("add-device", true);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value().mac, std::optional<Bytes>(rig.controller->identity().macID));

  auto viewer = rig.connect(second.value());
  ASSERT_EQ(rig.controller->connections().size(), 1u);
  const MirrorHostConnection connection = rig.controller->connections().front();
  EXPECT_EQ(connection.id, 2);
  EXPECT_EQ(connection.requestID, std::optional<std::string>("add-device"));
  EXPECT_TRUE(connection.controls);
  EXPECT_FALSE(connection.controlsInput());
  EXPECT_FALSE(rig.controller->isWaiting());

  // A third start leaves the connected seat of the request alone.
  ASSERT_TRUE(rig.start("add-device", true).ok());
  EXPECT_TRUE(rig.controller->isWaiting());
  EXPECT_EQ(rig.controller->connections().size(), 1u);

  const int changes = rig.changes;
  rig.controller->cancelRequest("another");
  EXPECT_EQ(rig.changes, changes);
  rig.controller->cancelRequest("add-device");
  EXPECT_TRUE(rig.controller->connections().empty());
  EXPECT_FALSE(rig.controller->isWaiting());
  EXPECT_FALSE(rig.controller->sessionAllowsInput().has_value());
  EXPECT_TRUE(viewer->waitForEnd());

  ASSERT_TRUE(rig.start("add-device", false).ok());
  auto next = rig.connect(rig.start("add-device", false).value());
  EXPECT_EQ(rig.controller->connections().front().id, 5);
}

TEST(HostControllerSeatsTest, AnUnansweredInvitationClosesAfterSixtySecondsOfContinuousTime) {
  ControllerRig rig;
  rig.enable();
  ASSERT_TRUE(rig.start("add-device", true).ok());
  rig.expiry.advance(std::chrono::seconds(59));
  rig.settle();
  EXPECT_TRUE(rig.controller->isWaiting());
  rig.expiry.advance(std::chrono::seconds(1));
  ASSERT_TRUE(rig.run([&] { return !rig.controller->isWaiting(); }));
  EXPECT_EQ(rig.logs.count("No device connected; session closed"), 1u);

  // A seat that connects in time is never closed by its expiry.
  auto values = rig.start("add-device", true);
  ASSERT_TRUE(values.ok());
  rig.expiry.advance(std::chrono::seconds(59));
  auto viewer = rig.connect(values.value());
  EXPECT_EQ(rig.expiry.waiting(), 0u);
  rig.expiry.advance(std::chrono::seconds(10));
  rig.settle();
  EXPECT_EQ(rig.controller->connections().size(), 1u);
  EXPECT_EQ(rig.logs.count("No device connected; session closed"), 1u);
}

TEST(HostControllerSeatsTest, ASeatClosedWhileItsSessionStartsFailsTheStartAsCancelled) {
  ControllerRig rig;
  rig.enable();
  std::optional<Result<MirrorSessionValues, MirrorHostController::StartError>> answer;
  auto task =
      rig.controller->start("add-device", false, [&](auto result) { answer.emplace(std::move(result)); });
  task->cancel();
  ASSERT_TRUE(rig.run([&] { return answer.has_value(); }));
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().kind, Kind::cancelled);
  EXPECT_FALSE(rig.controller->isWaiting());

  answer.reset();
  rig.controller->start("add-device", false, [&](auto result) { answer.emplace(std::move(result)); });
  rig.controller->cancelRequest("add-device");
  ASSERT_TRUE(rig.run([&] { return answer.has_value(); }));
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().kind, Kind::cancelled);
}

TEST(HostControllerControlTest, ControlMovesToTheNewestAskerAndDisconnectClosesSeats) {
  ControllerRig rig;
  rig.enable();
  auto a = rig.connect(rig.start("a", false).value());
  auto b = rig.connect(rig.start("b", false).value());
  auto controls = [&] {
    std::vector<bool> flags;
    for (const auto& connection : rig.controller->connections()) flags.push_back(connection.controls);
    return flags;
  };
  EXPECT_EQ(controls(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(
      a->waitFor([](const auto& state) { return controlMessages(state) == std::vector<bool>{false}; }));

  a->send(MirrorMessage::takeControl());
  ASSERT_TRUE(rig.run([&] { return controls() == std::vector<bool>{true, false}; }));
  EXPECT_TRUE(rig.controller->connections().front().controlsInput());
  EXPECT_TRUE(a->waitFor([](const auto& state) {
    return controlMessages(state) == std::vector<bool>{false, true};
  }));
  EXPECT_TRUE(
      b->waitFor([](const auto& state) { return controlMessages(state) == std::vector<bool>{false}; }));

  // Closing the controlling seat leaves nobody in control.
  const int count = rig.controller->disconnectCount();
  rig.controller->disconnect({rig.controller->connections().front().id}, {});
  EXPECT_EQ(rig.controller->disconnectCount(), count + 1);
  EXPECT_EQ(controls(), (std::vector<bool>{false}));
  EXPECT_FALSE(rig.controller->controller().has_value());
  EXPECT_TRUE(a->waitForEnd());

  // An empty disconnect still counts, and publishes nothing new.
  const int changes = rig.changes;
  rig.controller->disconnect({}, {});
  EXPECT_EQ(rig.controller->disconnectCount(), count + 2);
  EXPECT_EQ(rig.changes, changes);

  // Switching hosting off closes the rest and stops the pair listener.
  rig.controller->setEnabled(false);
  EXPECT_TRUE(rig.controller->connections().empty());
  EXPECT_EQ(rig.controller->pairListener(), nullptr);
  EXPECT_TRUE(b->waitForEnd());
}

TEST(HostControllerPairsTest, APairedViewerComesBackThroughThePairListenerAndTakesASeat) {
  ControllerRig rig;
  rig.enable();
  const std::uint16_t port = rig.controller->identity().pairPort;
  EXPECT_NE(port, 0);
  EXPECT_EQ(rig.portChanges, (std::vector<std::uint16_t>{port}));

  std::shared_ptr<MirrorTestViewer> inviting;
  auto pair = rig.pairViewer(&inviting);
  ASSERT_TRUE(pair);
  ASSERT_EQ(rig.paired.size(), 1u);
  EXPECT_EQ(rig.paired.front().id, pair->id);
  EXPECT_EQ(rig.paired.front().key, pair->key);
  EXPECT_EQ(pair->mac, rig.controller->identity().macID);
  // Stored with where the restarted pair listener can be reached.
  EXPECT_EQ(pair->addresses.port, rig.controller->identity().pairPort);
  EXPECT_EQ(pair->addresses.addresses, rig.addresses);
  EXPECT_EQ(pair->addresses.name, "Test host");
  ASSERT_EQ(rig.controller->connections().size(), 1u);
  EXPECT_EQ(rig.controller->connections().front().pair, std::optional<Bytes>(pair->id));
  EXPECT_EQ(rig.controller->pairs().count(pair->id), 1u);

  // The viewer leaves; its seat closes with its session.
  inviting->close();
  ASSERT_TRUE(rig.run([&] { return rig.controller->connections().empty(); }));

  auto back = rig.dial(*pair, {.name = std::string("Back again"), .formByte = 2});
  auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&back.outcome.value);
  ASSERT_NE(connected, nullptr);
  EXPECT_EQ(connected->addresses.port, rig.controller->identity().pairPort);
  ASSERT_TRUE(rig.run([&] { return rig.controller->connections().size() == 1; }));
  const MirrorHostConnection seat = rig.controller->connections().front();
  EXPECT_EQ(seat.pair, std::optional<Bytes>(pair->id));
  EXPECT_FALSE(seat.requestID.has_value());
  EXPECT_TRUE(seat.controls);
  EXPECT_EQ(rig.names, (std::vector<std::pair<Bytes, std::string>>{{pair->id, "Back again"}}));
  EXPECT_EQ(rig.forms, (std::vector<std::pair<Bytes, MirrorMacForm>>{{pair->id, MirrorMacForm::iMac}}));
  connected->channel->cancel();
}

TEST(HostControllerControlTest, APairConnectionAcceptedBeforeTheUsersDisconnectIsRefusedAndALaterOneIsNot) {
  ControllerRig rig;
  rig.enable();
  auto pair = rig.pairViewer();
  ASSERT_TRUE(pair);
  auto first = rig.dial(*pair);
  auto* firstChannel = std::get_if<MirrorPairDialOutcome::Connected>(&first.outcome.value);
  ASSERT_NE(firstChannel, nullptr);
  auto hasSeatOfPair = [&] {
    const auto& list = rig.controller->connections();
    return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.pair == pair->id; });
  };
  ASSERT_TRUE(rig.run(hasSeatOfPair));

  // The viewer is already on its way back: the pair listener took its
  // connection (and the disconnect stamp with it) before the user cut it off.
  MirrorSessionValues values = pair->sessionValues();
  values.port = rig.controller->identity().pairPort;
  MirrorTestViewer::Options options;
  options.introduction = std::nullopt;
  options.decode = false;
  const std::size_t accepted = rig.logs.count("Pair connection accepted");
  auto early = MirrorTestViewer::connect(values, options);
  ASSERT_TRUE(early->waitForReady());
  ASSERT_TRUE(rig.run([&] { return rig.logs.count("Pair connection accepted") > accepted; }));
  rig.controller->disconnect({}, {pair->id});
  EXPECT_FALSE(hasSeatOfPair());

  // Its proof is good and its attempt newer than any seat's, yet it is closed without a word.
  const Bytes attempt = MirrorPairDial::newAttempt();
  MirrorIntroduction introduction;
  introduction.proof =
      MirrorPairProof{pair->id, attempt,
                      MirrorPairCrypto::proof(pair->key.reveal(), early->channelBinding().value(), attempt)};
  const std::size_t verified = rig.logs.count("Pair candidate verified");
  early->send(MirrorMessage::introduction(introduction));
  ASSERT_TRUE(rig.run([&] { return early->snapshot().end.has_value(); }));
  EXPECT_EQ(rig.logs.count("Pair candidate verified"), verified + 1);
  EXPECT_TRUE(early->snapshot().messages.empty());
  rig.settle();
  EXPECT_FALSE(hasSeatOfPair());

  // A connection the listener takes after the disconnect is judged as usual.
  auto later = rig.dial(*pair);
  auto* laterChannel = std::get_if<MirrorPairDialOutcome::Connected>(&later.outcome.value);
  ASSERT_NE(laterChannel, nullptr);
  EXPECT_TRUE(rig.run(hasSeatOfPair));
  laterChannel->channel->cancel();
  firstChannel->channel->cancel();
}

TEST(HostControllerPairsTest, AttemptsDecideBetweenConnectionsOfOnePair) {
  ControllerRig rig;
  rig.enable();
  auto pair = rig.pairViewer();
  ASSERT_TRUE(pair);
  const Bytes pairID = pair->id;
  // The link seat that stored the pair (attempt 0) gives way to its first candidate.
  auto first = rig.dial(*pair, {.attempt = attemptOf(1000)});
  ASSERT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Connected>(first.outcome.value));
  ASSERT_TRUE(rig.run([&] {
    return rig.controller->connections().size() == 1 && !rig.controller->connections().front().requestID;
  }));
  const int seat = rig.controller->connections().front().id;

  // The same attempt again is refused without a word and the seat stays.
  auto duplicate = rig.dial(*pair, {.attempt = attemptOf(1000)});
  EXPECT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Failed>(duplicate.outcome.value));
  EXPECT_EQ(rig.controller->connections().front().id, seat);

  // A newer attempt replaces it.
  auto newer = rig.dial(*pair, {.attempt = attemptOf(2000)});
  ASSERT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Connected>(newer.outcome.value));
  ASSERT_TRUE(rig.run([&] {
    return rig.controller->connections().size() == 1 && rig.controller->connections().front().id != seat;
  }));

  // The viewer that only watches gets no control, and the seat in control keeps it.
  auto other = rig.connect(rig.start("watcher-host", false).value());
  const int controlling = rig.controller->controller().value();
  auto watching = rig.dial(*pair, {.attempt = attemptOf(3000), .viewing = true});
  ASSERT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Connected>(watching.outcome.value));
  ASSERT_TRUE(rig.run([&] {
    const auto& list = rig.controller->connections();
    return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.pair == pairID; });
  }));
  EXPECT_EQ(rig.controller->controller(), std::optional<int>(controlling));
  EXPECT_TRUE(watching.messages->waitFor(
      [](const auto& messages) { return controlMessages(messages) == std::vector<bool>{false}; }));
  for (const auto& connection : rig.controller->connections()) {
    if (connection.pair == pairID) {
      EXPECT_FALSE(connection.controls);
    }
  }

  // A user disconnect of the pair closes its seat; a later dial is judged anew.
  rig.controller->disconnect({}, {pairID});
  EXPECT_EQ(rig.controller->connections().size(), 1u);
  auto again = rig.dial(*pair, {.attempt = attemptOf(4000)});
  EXPECT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Connected>(again.outcome.value));
  for (auto* dialed : {&first, &newer, &watching, &again}) {
    if (auto* c = std::get_if<MirrorPairDialOutcome::Connected>(&dialed->outcome.value)) c->channel->cancel();
  }
}

TEST(HostControllerPairsTest, ARemovedOrUnknownPairIsForgottenAndAWrongKeyGetsNoSeat) {
  ControllerRig rig;
  rig.enable();
  auto pair = rig.pairViewer();
  ASSERT_TRUE(pair);
  auto back = rig.dial(*pair);
  ASSERT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Connected>(back.outcome.value));
  ASSERT_TRUE(rig.run([&] { return rig.controller->connections().size() == 1; }));

  // A pair the host never made.
  MirrorDevicePair stranger = *pair;
  stranger.id = Bytes(16, 0x33);
  EXPECT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Forgotten>(rig.dial(stranger).outcome.value));

  // A known pair id with another key fails the handshake: no seat, no forgetting.
  MirrorDevicePair wrongKey = *pair;
  wrongKey.key = platform::SecretBytes(Bytes(32, 0x44));
  EXPECT_FALSE(std::holds_alternative<MirrorPairDialOutcome::Connected>(rig.dial(wrongKey).outcome.value));
  EXPECT_EQ(rig.controller->connections().size(), 1u);

  // Removing the pair closes its seat and the pair listener forgets it.
  const int generation = rig.controller->listenerGeneration();
  rig.controller->removePair(pair->id);
  EXPECT_TRUE(rig.controller->connections().empty());
  EXPECT_TRUE(rig.cancelledPairs.empty());
  ASSERT_TRUE(rig.run([&] { return rig.controller->pairListener() != nullptr; }));
  EXPECT_EQ(rig.controller->listenerGeneration(), generation + 1);
  EXPECT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Forgotten>(rig.dial(*pair).outcome.value));
  if (auto* c = std::get_if<MirrorPairDialOutcome::Connected>(&back.outcome.value)) c->channel->cancel();
}

TEST(HostControllerPairsTest, RestartingThePairListenerKeepsConnectedSessionsRunning) {
  ControllerRig rig;
  rig.enable();
  auto pair = rig.pairViewer();
  ASSERT_TRUE(pair);
  auto back = rig.dial(*pair);
  auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&back.outcome.value);
  ASSERT_NE(connected, nullptr);
  ASSERT_TRUE(rig.run([&] { return rig.controller->connections().size() == 1; }));
  auto capture = rig.capture(rig.sessionsMade() - 1);
  ASSERT_TRUE(capture);

  const int generation = rig.controller->listenerGeneration();
  auto devices = rig.controller->pairs();
  std::vector<MirrorPairedDevice> list;
  for (auto& [id, device] : devices) list.push_back(device);
  rig.controller->setPairs(list);
  rig.controller->setPairs(list);
  rig.controller->setPairs(list);
  EXPECT_EQ(rig.controller->listenerGeneration(), generation + 3);
  ASSERT_TRUE(rig.run([&] { return rig.controller->pairListener() != nullptr; }));
  EXPECT_EQ(rig.controller->pairListener()->generation(), generation + 3);
  EXPECT_EQ(rig.controller->connections().size(), 1u);

  // Frames still reach the viewer on the handed-over connection.
  auto frames = [](const std::vector<MirrorMessage>& messages) {
    return std::count_if(messages.begin(), messages.end(),
                         [](const auto& m) { return std::holds_alternative<MirrorMessage::Video>(m.value); });
  };
  const auto before = frames(back.messages->items());
  ASSERT_TRUE(capture->deliver());
  EXPECT_TRUE(back.messages->waitFor([&](const auto& messages) { return frames(messages) > before; }));
  connected->channel->cancel();
}

TEST(HostControllerPairsTest, AViewerThatUnpairsIsForgottenAndAPairingTheApplicationRefusesLeavesNothing) {
  ControllerRig rig({.storesPairs = false});
  rig.enable();
  auto values = rig.start("add-device", true);
  ASSERT_TRUE(values.ok());
  MirrorTestViewer::Options options;
  MirrorIntroduction introduction;
  introduction.pairing = MirrorDeviceKind::mac;
  options.introduction = introduction;
  options.answerPairing = true;
  auto viewer = rig.connect(values.value(), options);
  const int generation = rig.controller->listenerGeneration();
  // The offer was accepted but not stored: no pair, no restart, no stored message.
  ASSERT_TRUE(viewer->waitFor(
      [](const auto& state) { return !state.template of<MirrorMessage::Pairing>().empty(); }));
  rig.settle();
  EXPECT_TRUE(rig.controller->pairs().empty());
  EXPECT_EQ(rig.controller->listenerGeneration(), generation);
  EXPECT_FALSE(viewer->snapshot().pair.has_value());
}

// A first pairing that ends up not stored, whichever way, ends the seat of
// its invitation at once and publishes that: the viewer that was in control
// is cut off, without a stored message, rather than left connected as a
// device the host's person neither sees listed nor can disconnect.
TEST(HostControllerPairsTest, AFirstPairingThatIsNotStoredEndsItsSeatAtOnce) {
  using Held = ControllerRig::HeldPairing;
  struct Case {
    const char* name;
    ControllerRig::Options options;
    // What happens while the application stores the device (the rig holds
    // its reply); none when the controller answers by itself.
    std::function<void(ControllerRig&, Held&)> storing;
    bool cancelledTold;  // the application hears onPairCancelled
  };
  const Case cases[] = {
      {"the application does not store it",
       {.holdsPairReplies = true},
       [](ControllerRig&, Held& held) { held.reply(false); },
       false},
      {"nothing stores pairs", {.withoutOnPaired = true}, nullptr, false},
      {"the application's list leaves it out while the pair listener restarts",
       {.holdsPairReplies = true},
       [](ControllerRig& rig, Held& held) {
         held.reply(true);
         ASSERT_TRUE(rig.run([&] { return rig.controller->pairs().count(held.device.id) == 1; }));
         rig.controller->setPairs({});
       },
       true},
      {"the pair is removed while it is stored",
       {.holdsPairReplies = true},
       [](ControllerRig& rig, Held& held) {
         rig.controller->removePair(held.device.id);
         held.reply(true);
       },
       true},
      {"hosting goes off while it is stored",
       {.holdsPairReplies = true},
       [](ControllerRig& rig, Held& held) {
         rig.controller->setEnabled(false);
         held.reply(true);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig(c.options);
    rig.enable();
    auto values = rig.start("add-device", true);
    ASSERT_TRUE(values.ok());
    MirrorTestViewer::Options options;
    MirrorIntroduction introduction;
    introduction.pairing = MirrorDeviceKind::mac;
    options.introduction = introduction;
    options.answerPairing = true;
    const int changesBefore = rig.changes;
    auto viewer = rig.connect(values.value(), options);
    if (c.storing) {
      // Connected and in control while the device is being stored.
      ASSERT_TRUE(rig.run([&] { return rig.held.size() == 1; }));
      ASSERT_EQ(rig.controller->connections().size(), 1u);
      ASSERT_TRUE(rig.controller->connections().front().controls);
      c.storing(rig, rig.held.front());
    }

    // The controller's answer runs on the main loop.
    ASSERT_TRUE(rig.run([&] { return viewer->snapshot().end.has_value(); }));
    EXPECT_TRUE(rig.controller->connections().empty());
    EXPECT_FALSE(rig.controller->isWaiting());
    EXPECT_FALSE(rig.controller->controller().has_value());
    EXPECT_GT(rig.changes, changesBefore + 1) << "the seat's end was not published";
    rig.settle();
    EXPECT_TRUE(rig.controller->pairs().empty());
    const MirrorTestViewer::State state = viewer->snapshot();
    EXPECT_FALSE(state.pair.has_value());
    for (const auto& pairing : state.of<MirrorMessage::Pairing>()) {
      EXPECT_TRUE(std::holds_alternative<MirrorPairingMessage::Offer>(pairing.message.value));
    }
    EXPECT_EQ(rig.cancelledPairs.size(), c.cancelledTold ? 1u : 0u);
    // The last restart of the pair listener has run its course before the
    // rig stops it.
    if (rig.controller->isEnabled()) {
      EXPECT_TRUE(rig.run([&] { return rig.controller->pairListener() != nullptr; }));
    }
  }
}

TEST(HostControllerCaptureTest, ACaptureThatFailsToStopRaisesTheFlagOnceUntilARetrySucceeds) {
  ControllerRig rig;
  rig.enable();
  auto viewer = rig.connect(rig.start("a", false).value());
  auto capture = rig.capture(0);
  ASSERT_TRUE(capture);
  ASSERT_TRUE(rig.run([&] { return capture->started().has_value(); }));
  capture->stopError = MirrorCaptureError(MirrorCaptureNoDisplay());
  rig.controller->cancelRequest("a");
  ASSERT_TRUE(rig.run([&] { return rig.controller->isCaptureStuck(); }));
  EXPECT_EQ(rig.logs.count("Previous capture did not stop"), 1u);

  // Another seat closing retries the stop; with no stop failing any more the flag clears.
  capture->stopError.reset();
  auto other = rig.start("b", false);
  ASSERT_TRUE(other.ok());
  rig.controller->cancelRequest("b");
  ASSERT_TRUE(rig.run([&] { return !rig.controller->isCaptureStuck(); }));
  EXPECT_EQ(rig.logs.count("Previous capture did not stop"), 1u);
}

}  // namespace
}  // namespace velmoria
