// The host model over a scripted controller: start-up, switching, the
// add-device flow and its late answers, the controller's reports, the
// permissions and the guide.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"

namespace velmoria {

// Runs a HostModel against fakes that a test moves by hand. A test sets defaults, keychain and
// permission flags in the rig, makes the model, then plays the controller: it edits the fake's
// state and calls publish(), or answers a start with answer(). Tasks the model posts wait until
// the rig's main loop runs, keychain work until its queue settles, and the guide's polls until the
// timers advance, so tests can step in between. PrintTo makes failed phase comparisons readable;
// it stands outside the unnamed namespace, beside HostModelPhase, where the test library finds it
// by argument-dependent lookup.
void PrintTo(const HostModelPhase& phase, std::ostream* out) {
  *out << phase.describe();
}

namespace {

using Phase = HostModelPhase;
using StartError = HostModelController::StartError;
using Kind = StartError::Kind;
using Connection = HostModel::Connection;

// The tests give successive invitations different ports, for example 40003 and 40004, so that the
// links made from them can be told apart. The mac is a fixed 16-byte sequence.
MirrorSessionValues invitation(std::uint16_t port) {
  MirrorSessionValues values = MirrorSessionValues::make(port, {"127.0.0.1"}, std::string("Desk"));
  values.mac = testsupport::sequence(0x70, 16);
  return values;
}

Result<MirrorSessionValues, StartError> opened(std::uint16_t port) {
  return Result<MirrorSessionValues, StartError>::success(invitation(port));
}

Result<MirrorSessionValues, StartError> refused(Kind kind) {
  return Result<MirrorSessionValues, StartError>::failure(StartError::of(kind));
}

// Without a pair this is a viewer that no stored device matches; with one, pair holds the id of
// the paired device.
Connection seat(int id, std::optional<Bytes> pair = std::nullopt) {
  return {
      .id = id, .requestID = std::nullopt, .pair = std::move(pair), .controls = false, .allowsInput = true};
}

// The test library constructs a new fixture for each test, so defaults, keychain and recorded
// controller calls start fresh. Models made within one test share the rig, and what an earlier one
// left there carries over.
class HostModelTest : public ::testing::Test {
 protected:
  // Sharing switched on at start-up, the model ready.
  std::shared_ptr<HostModel> makeOn() {
    // Must be stored before the model is made, because the model takes its switch from the
    // defaults at start-up.
    rig_.defaults->set(HostModel::enabledKey, true);
    auto model = rig_.make();
    EXPECT_EQ(model->phase(), Phase::ready());
    return model;
  }

  // An invitation asked for and its start answered while its session waits.
  void openInvitation(HostModel& model, std::uint16_t port) {
    // Lets the posted invitation task run first: until then the controller has no start to answer.
    rig_.main->runUntilIdle();
    // Set before the answer, since the model shows the link just when the session is still waiting
    // as the answer arrives.
    rig_.controller->waiting = true;
    rig_.controller->answer(opened(port));
    ASSERT_TRUE(model.phase().isWaiting()) << model.phase().describe();
  }

  testing::FakeHostController& controller() { return *rig_.controller; }

  testing::HostModelRig rig_;
};

// The stored devices reach the controller in stored order, in a single list, and sharing is
// switched on once. The identity takes its port and its 16-byte ID from the defaults.
TEST_F(HostModelTest, StartUpSwitchedOnHandsTheStoredDevicesOverAndIsReady) {
  const MacPairRecord first = rig_.storeRecord(1, "Laptop");
  const MacPairRecord second = rig_.storeRecord(2);
  rig_.defaults->set("remote.pairPort", 50123);
  auto model = makeOn();

  EXPECT_TRUE(model->isOn());
  ASSERT_TRUE(controller().identity);
  EXPECT_EQ(controller().identity->name, "Desk");
  EXPECT_EQ(controller().identity->pairPort, 50123);
  EXPECT_EQ(controller().identity->macID, rig_.defaults->bytesValue("remote.macID"));
  EXPECT_EQ(controller().identity->macID.size(), 16u);
  ASSERT_EQ(controller().pairLists.size(), 1u);
  EXPECT_EQ(controller().pairLists[0], (std::vector<MirrorPairedDevice>{first.device(), second.device()}));
  EXPECT_EQ(controller().enabledCalls, std::vector<bool>{true});
  EXPECT_FALSE(model->sleepBlocker().isHolding());  // keep-awake is off
}

// The device list is loaded and handed over even while sharing is off. Starting up does not write
// the switch either: the setting stays absent instead of becoming false.
TEST_F(HostModelTest, StartUpSwitchedOffStillHandsTheDevicesOver) {
  const MacPairRecord record = rig_.storeRecord(1);
  auto model = rig_.make();
  EXPECT_EQ(model->phase(), Phase::off());
  EXPECT_FALSE(model->isOn());
  EXPECT_TRUE(model->pairs().isLoaded());
  ASSERT_EQ(controller().pairLists.size(), 1u);
  EXPECT_EQ(controller().pairLists[0], std::vector<MirrorPairedDevice>{record.device()});
  EXPECT_TRUE(controller().enabledCalls.empty());
  EXPECT_FALSE(rig_.defaults->boolValue(HostModel::enabledKey).has_value());
}

// With the store unavailable, an activation starts a new read, so the phase goes failed, loading,
// failed, and then loading, ready once loads succeed. Failed reads hand no list over, which is why
// the controller has exactly one at the end.
TEST_F(HostModelTest, AnUnreadableStoreFailsUntilAnActivationFindsItReadable) {
  rig_.keychain->failLoads = true;
  rig_.keychain->failure = platform::KeychainStatus::unavailable;
  rig_.defaults->set(HostModel::enabledKey, true);
  auto model = rig_.make();
  EXPECT_EQ(model->phase(), Phase::failed());
  EXPECT_EQ(model->pairs().loadProblem(), platform::KeychainStatus::unavailable);
  EXPECT_TRUE(controller().enabledCalls.empty());  // not switched on without the devices

  model->refreshPermissions();  // still no keyring
  EXPECT_EQ(model->phase(), Phase::loading()) << "read again off the main thread";
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_EQ(model->phase(), Phase::failed());

  rig_.keychain->failLoads = false;
  model->refreshPermissions();
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_EQ(controller().enabledCalls, std::vector<bool>{true});
  EXPECT_EQ(controller().pairLists.size(), 1u);

  model->refreshPermissions();  // loaded now: handed over once only
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_EQ(controller().pairLists.size(), 1u);
}

// The window takes the focus back from a dismissed unlock prompt: that
// activation must not ask again at once, or the prompt never goes away.
TEST_F(HostModelTest, ALockedKeyringIsAskedAgainByTheRetryButtonNotByAnActivation) {
  rig_.keychain->failLoads = true;
  rig_.keychain->failure = platform::KeychainStatus::locked;
  rig_.defaults->set(HostModel::enabledKey, true);
  auto model = rig_.make();
  EXPECT_EQ(model->phase(), Phase::failed());
  EXPECT_EQ(model->pairs().loadProblem(), platform::KeychainStatus::locked);
  // The baseline for the two checks below: the activation must leave the count as it is, the retry
  // button must raise it by one.
  const int reads = rig_.keychain->loads;

  model->refreshPermissions();
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_EQ(rig_.keychain->loads, reads);
  EXPECT_EQ(model->phase(), Phase::failed());

  // Unlocked, then the retry button.
  rig_.keychain->failLoads = false;
  // restart() reads even after a locked keyring, unlike refreshPermissions(), and a successful
  // read clears the load problem.
  model->restart();
  EXPECT_EQ(model->phase(), Phase::loading());
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_EQ(rig_.keychain->loads, reads + 1);
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_FALSE(model->pairs().loadProblem().has_value());
}

// Switched off while the keyring is still being read, and on again: the
// late read hands the devices over and changes no phase.
TEST_F(HostModelTest, AReadThatEndsAfterSharingWasSwitchedOffChangesNothing) {
  const MacPairRecord record = rig_.storeRecord(1);
  rig_.defaults->set(HostModel::enabledKey, true);
  // Created directly instead of through rig_.make(), which returns a model whose read has ended;
  // here the read must still be pending when the switch changes.
  auto model = HostModel::create(rig_.defaults, rig_.store(), rig_.services());
  EXPECT_EQ(model->phase(), Phase::loading());
  model->setOn(false);
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_EQ(model->phase(), Phase::off());
  EXPECT_EQ(controller().pairLists, std::vector<std::vector<MirrorPairedDevice>>{{record.device()}});
  // The controller is told about the switch-off although it was never switched on: sharing had
  // been waiting for the devices.
  EXPECT_EQ(controller().enabledCalls, std::vector<bool>{false});

  model->setOn(true);
  EXPECT_EQ(model->phase(), Phase::ready()) << "read already: nothing to wait for";
}

// Four setOn() calls, two of them real changes. The repeated values leave request(), the setting
// and the announcements alone, and in a real change isOn is announced before the phase.
TEST_F(HostModelTest, SwitchingWritesTheSettingFirstAndTheSameValueDoesNothing) {
  auto model = rig_.make();
  std::vector<std::string> seen;
  auto onIsOnChangeSeen = model->onIsOnChange.subscribe([&] {
    // The setting already says so when the change is announced.
    seen.push_back("isOn " + std::to_string(model->isOn()) + " stored " +
                   std::to_string(rig_.defaults->boolValue(HostModel::enabledKey).value_or(false)));
  });
  auto onPhaseChangeSeen =
      model->onPhaseChange.subscribe([&] { seen.push_back(std::string(model->phase().describe())); });

  // request() counts up with a change of the switch, so comparing it shows whether a call did
  // anything, even where the phase looks the same.
  const std::uint64_t before = model->request();
  model->setOn(false);
  EXPECT_EQ(model->request(), before);
  EXPECT_FALSE(rig_.defaults->boolValue(HostModel::enabledKey).has_value());
  EXPECT_TRUE(seen.empty());

  *rig_.screen = false;
  model->setOn(true);
  EXPECT_EQ(model->request(), before + 1);
  EXPECT_EQ(model->phase(), Phase::needsScreenRecording());
  model->setOn(true);
  EXPECT_EQ(model->request(), before + 1);

  model->setOn(false);
  EXPECT_EQ(model->phase(), Phase::off());
  EXPECT_EQ(rig_.defaults->boolValue(HostModel::enabledKey), false);
  // The controller was switched on despite the missing screen recording permission; that
  // permission affected the phase, not this call.
  EXPECT_EQ(controller().enabledCalls, (std::vector<bool>{true, false}));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"isOn 1 stored 1", "needsScreenRecording", "isOn 0 stored 0", "off"}));
}

// Adding shows the opening phase at once, but the controller's start is posted. The model then
// turns the answered values into the link.
TEST_F(HostModelTest, AddingADeviceShowsALinkThatCarriesTheSessionValues) {
  auto model = makeOn();
  model->addDevice();
  EXPECT_EQ(model->phase(), Phase::opening());
  EXPECT_TRUE(model->isAdding());
  EXPECT_TRUE(controller().starts.empty());  // the invitation task runs on the main loop

  rig_.main->runUntilIdle();
  ASSERT_EQ(controller().starts.size(), 1u);
  EXPECT_EQ(controller().starts[0].requestID, "add-device");
  EXPECT_TRUE(controller().starts[0].pairing);

  const MirrorSessionValues values = invitation(40001);
  controller().waiting = true;
  controller().answer(Result<MirrorSessionValues, StartError>::success(values));
  ASSERT_TRUE(model->phase().isWaiting());
  EXPECT_TRUE(model->phase().link.starts_with("com.velmoria.remote://connect#"));
  // Parsing the link gives back exactly the values the controller answered with, so nothing is
  // lost on the way through it.
  EXPECT_EQ(MirrorPairingLink::values(model->phase().link, "com.velmoria.remote"), values);
}

// Three models in turn, one for each reason to refuse. A refusal leaves phase and request() as
// they were and says nothing through an error.
TEST_F(HostModelTest, AddingNeedsSharingOnTheDevicesLoadedAndNoStuckCapture) {
  {
    auto model = rig_.make();  // off
    model->addDevice();
    EXPECT_FALSE(model->isAdding());
    EXPECT_EQ(model->phase(), Phase::off());
  }
  {
    rig_.keychain->failLoads = true;
    rig_.defaults->set(HostModel::enabledKey, true);
    auto model = rig_.make();  // on, devices not loaded
    model->addDevice();
    EXPECT_FALSE(model->isAdding());
    EXPECT_EQ(model->phase(), Phase::failed());
    rig_.keychain->failLoads = false;
  }
  {
    // The switch stored by the block above is still on and loads succeed again, so the stuck
    // capture is the one reason left to refuse.
    auto model = rig_.make();
    controller().captureStuck = true;
    controller().publish();
    ASSERT_TRUE(model->isCaptureStuck());
    const std::uint64_t before = model->request();
    model->addDevice();
    EXPECT_FALSE(model->isAdding());
    EXPECT_EQ(model->request(), before);
  }
  // Pumping the loop brings out a start that a refused call might have posted all the same.
  rig_.main->runUntilIdle();
  EXPECT_TRUE(controller().starts.empty());
}

// The phase changes inside cancelAdding(), while the controller hears of the cancel later, from a
// task. Between the two, an answer to the old start can still arrive.
TEST_F(HostModelTest, ClosingTheSheetWhileOpeningDropsTheLateAnswer) {
  auto model = makeOn();
  model->addDevice();
  rig_.main->runUntilIdle();
  model->cancelAdding();
  EXPECT_EQ(model->phase(), Phase::ready());  // at once, before the cancel task runs
  EXPECT_FALSE(model->isAdding());
  EXPECT_TRUE(controller().cancelled.empty());
  rig_.main->runUntilIdle();
  EXPECT_EQ(controller().cancelled, std::vector<std::string>{"add-device"});

  // The session even counts as waiting here, so just the model's own knowledge that the request is
  // over keeps the link from appearing.
  controller().waiting = true;
  controller().answer(opened(40002));
  EXPECT_EQ(model->phase(), Phase::ready());
}

// The invitation task is already posted when the cancel comes, so it has to notice on running that
// it is outdated.
TEST_F(HostModelTest, ACancelledInvitationThatHadNotStartedYetNeverStarts) {
  auto model = makeOn();
  model->addDevice();
  model->cancelAdding();  // before the invitation task ran
  rig_.main->runUntilIdle();
  EXPECT_TRUE(controller().starts.empty());
  EXPECT_EQ(model->phase(), Phase::ready());
}

// An invitation that closes with no new viewer does not end adding: the model goes back to opening
// and asks for another, which gets its own link.
TEST_F(HostModelTest, AnUnansweredInvitationIsReplacedByAFreshOne) {
  auto model = makeOn();
  model->addDevice();
  openInvitation(*model, 40003);
  const std::string first = model->phase().link;

  std::vector<std::string> phases;
  auto onPhaseChangeSeen =
      model->onPhaseChange.subscribe([&] { phases.push_back(std::string(model->phase().describe())); });
  controller().waiting = false;  // the controller closed it after its timeout
  controller().publish();
  EXPECT_EQ(model->phase(), Phase::opening());
  openInvitation(*model, 40004);
  EXPECT_NE(model->phase().link, first);
  EXPECT_EQ(phases, (std::vector<std::string>{"opening", "waiting"}));
  EXPECT_TRUE(model->isAdding());
}

TEST_F(HostModelTest, AViewerComingInThroughTheInvitationEndsAdding) {
  auto model = makeOn();
  controller().published = {seat(0, testsupport::sequence(1, 16))};  // a paired viewer already there
  controller().publish();
  model->addDevice();
  openInvitation(*model, 40005);
  // The number of viewers already there when the link was shown. The invitation later closes with
  // 2 connections against this 1, which tells the model that someone came in; with no newcomer it
  // would open a fresh invitation.
  EXPECT_EQ(model->waitingFrom(), 1u);

  controller().waiting = false;
  controller().published.push_back(seat(1));
  controller().publish();
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_FALSE(model->isAdding());
  EXPECT_EQ(model->connections().size(), 2u);
}

// A successful start is not enough to show a link. With the session no longer waiting when the
// answer arrives, the phase returns to ready and adding ends.
TEST_F(HostModelTest, AnAnswerThatFindsTheSessionNoLongerWaitingStartsAgain) {
  auto model = makeOn();
  model->addDevice();
  rig_.main->runUntilIdle();
  controller().waiting = false;
  controller().answer(opened(40006));
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_FALSE(model->isAdding());
}

TEST_F(HostModelTest, EachStartFailureNamesItsPhase) {
  struct Case {
    Kind kind;
    Phase phase;
    // Whether this failure makes the model read the stuck flag from the controller by itself,
    // without a publish().
    bool copiesStuck;
  };
  const Case cases[] = {
      {Kind::switchOff, Phase::off(), false},
      {Kind::screenCaptureNotAllowed, Phase::needsScreenRecording(), false},
      {Kind::noNetwork, Phase::noNetwork(), false},
      {Kind::cancelled, Phase::failed(), true},
      {Kind::session, Phase::failed(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StartError::of(c.kind).message());
    // A rig for each case, hiding the fixture's rig_, so that no phase, stuck flag or recorded
    // start carries over to the next kind.
    testing::HostModelRig rig;
    rig.defaults->set(HostModel::enabledKey, true);
    auto model = rig.make();
    model->addDevice();
    rig.main->runUntilIdle();
    rig.controller->captureStuck = true;  // not yet reported
    rig.controller->answer(refused(c.kind));
    EXPECT_EQ(model->phase(), c.phase);
    EXPECT_EQ(model->isCaptureStuck(), c.copiesStuck);
    EXPECT_TRUE(model->isAdding());  // a later restart opens a new invitation
  }
}

// A cancelled request loses its say over the phase, but a stuck capture concerns later invitations
// too, so the model takes that flag over even from an outdated answer.
TEST_F(HostModelTest, ALateFailureChangesNoPhaseButStillReportsAStuckCapture) {
  auto model = makeOn();
  model->addDevice();
  rig_.main->runUntilIdle();
  model->cancelAdding();
  controller().captureStuck = true;
  controller().answer(refused(Kind::cancelled));
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_TRUE(model->isCaptureStuck());
}

// The failure left adding on, so restart() opens an invitation instead of just returning to ready;
// the second recorded start proves it.
TEST_F(HostModelTest, RestartAfterNoNetworkOpensANewInvitation) {
  auto model = makeOn();
  model->addDevice();
  rig_.main->runUntilIdle();
  controller().answer(refused(Kind::noNetwork));
  ASSERT_EQ(model->phase(), Phase::noNetwork());

  model->restart();
  EXPECT_EQ(model->phase(), Phase::opening());
  openInvitation(*model, 40007);
  EXPECT_EQ(controller().starts.size(), 2u);
}

// A change of the control permission replaces an open invitation, and a look that finds the same
// value leaves it waiting. Only then is a second start recorded.
TEST_F(HostModelTest, GrantingControlWhileAnInvitationIsOpenOpensANewOne) {
  *rig_.input = false;
  auto model = makeOn();
  EXPECT_FALSE(model->hasControlPermission());
  model->addDevice();
  openInvitation(*model, 40008);

  model->refreshPermissions();  // nothing changed
  EXPECT_TRUE(model->phase().isWaiting());

  *rig_.input = true;
  model->refreshPermissions();
  EXPECT_TRUE(model->hasControlPermission());
  EXPECT_EQ(model->phase(), Phase::opening());
  openInvitation(*model, 40009);
  EXPECT_EQ(controller().starts.size(), 2u);
}

// The model does not notice the changed flag by itself: phase and hasScreenRecording() follow once
// refreshPermissions() reads it again.
TEST_F(HostModelTest, GrantingScreenRecordingBringsThePhaseToReadyOnActivation) {
  *rig_.screen = false;
  rig_.defaults->set(HostModel::enabledKey, true);
  auto model = rig_.make();
  ASSERT_EQ(model->phase(), Phase::needsScreenRecording());
  EXPECT_FALSE(model->hasScreenRecording());
  *rig_.screen = true;
  model->refreshPermissions();
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_TRUE(model->hasScreenRecording());
}

TEST_F(HostModelTest, ControllerReportsAreCopiedAndAnnouncedOnlyWhenTheyChange) {
  auto model = makeOn();
  // An entry appears here with its first announcement, so comparing the whole map below also
  // proves that phase and stuck capture stayed silent.
  std::map<std::string, int> announced;
  auto onSessionAllowsInputChangeSeen =
      model->onSessionAllowsInputChange.subscribe([&] { ++announced["sessionAllowsInput"]; });
  auto onIsCaptureStuckChangeSeen =
      model->onIsCaptureStuckChange.subscribe([&] { ++announced["isCaptureStuck"]; });
  auto onConnectionsChangeSeen = model->onConnectionsChange.subscribe([&] { ++announced["connections"]; });
  auto onPhaseChangeSeen = model->onPhaseChange.subscribe([&] { ++announced["phase"]; });

  controller().allowsInput = true;
  controller().published = {seat(3)};
  controller().publish();
  EXPECT_EQ(model->sessionAllowsInput(), true);
  EXPECT_EQ(model->connections(), std::vector<Connection>{seat(3)});
  // Watching follows the connections: it runs while there is at least one and stops when the list
  // becomes empty.
  EXPECT_TRUE(model->trust().isWatching());
  controller().publish();  // the same again
  EXPECT_EQ(announced, (std::map<std::string, int>{{"connections", 1}, {"sessionAllowsInput", 1}}));

  controller().published[0].controls = true;  // compared field by field
  controller().publish();
  EXPECT_EQ(announced["connections"], 2);

  controller().published.clear();
  controller().publish();
  EXPECT_FALSE(model->trust().isWatching());

  model->setOn(false);
  onPhaseChangeSeen.cancel();
  controller().captureStuck = true;
  // Reports are still copied while sharing is off, so the stuck flag changes although the phase
  // does not.
  controller().publish();  // while off: the phase stays off
  EXPECT_EQ(model->phase(), Phase::off());
  EXPECT_TRUE(model->isCaptureStuck());
}

// The call names the open connections, 4 and 5, and the ids of both stored devices, although the
// second has no connection here. The open invitation is cancelled along with them.
TEST_F(HostModelTest, DisconnectingEveryoneCountsEveryStoredDeviceAndClosesTheInvitation) {
  const MacPairRecord first = rig_.storeRecord(1);
  const MacPairRecord second = rig_.storeRecord(2);
  auto model = makeOn();
  controller().published = {seat(4, first.id), seat(5)};
  controller().publish();
  model->addDevice();
  openInvitation(*model, 40010);
  const std::size_t startsBefore = controller().starts.size();

  model->disconnectAll();
  EXPECT_TRUE(controller().disconnects.empty());  // a task on the main loop
  rig_.main->runUntilIdle();
  ASSERT_EQ(controller().disconnects.size(), 1u);
  EXPECT_EQ(controller().disconnects[0],
            (testing::FakeHostController::Disconnect{{4, 5}, std::set<Bytes>{first.id, second.id}}));
  EXPECT_EQ(controller().cancelled, std::vector<std::string>{"add-device"});

  // The controller reports the closed invitation: still adding, so a fresh one.
  controller().published.clear();
  controller().waiting = false;
  controller().publish();
  EXPECT_EQ(model->phase(), Phase::opening());
  rig_.main->runUntilIdle();
  EXPECT_EQ(controller().starts.size(), startsBefore + 1);
}

TEST_F(HostModelTest, OneConnectionIsFoundByItsPairAndCutOffWithIt) {
  const MacPairRecord record = rig_.storeRecord(1);
  const MacPairRecord other = rig_.storeRecord(2);
  auto model = makeOn();
  controller().published = {seat(6), seat(7, record.id)};
  controller().publish();

  EXPECT_EQ(model->connection(record), seat(7, record.id));
  // Seat 6 has no pair at all, and that must not count as a match for a device that is simply not
  // connected.
  EXPECT_EQ(model->connection(other), std::nullopt);  // the unpaired seat never matches

  // Unlike disconnectAll(), this reaches the controller at once, without the main loop. The
  // unpaired seat is cut off by its number with an empty set of pairs.
  model->disconnect(seat(7, record.id));
  model->disconnect(seat(6));
  EXPECT_EQ(controller().disconnects,
            (std::vector<testing::FakeHostController::Disconnect>{{{7}, {record.id}}, {{6}, {}}}));
}

// Goes through the controller's callbacks in the order of a device's life: paired, renamed,
// removed. The list and the keychain must agree at the end.
TEST_F(HostModelTest, PairingReportsReachThePairedDeviceList) {
  const MacPairRecord record = rig_.storeRecord(1);
  auto model = makeOn();
  const MirrorPairedDevice device{.id = testsupport::sequence(0x30, 16),
                                  .key = testsupport::secret(testsupport::sequence(0x90, 32)),
                                  .kind = MirrorDeviceKind::mac,
                                  .form = std::nullopt,
                                  .name = std::string("Studio")};
  std::optional<bool> stored;
  controller().callbacks.onPaired(device, [&](bool value) { stored = value; });
  EXPECT_FALSE(stored.has_value());  // answered once the keychain has stored it
  // The answer needs both the keychain write and a turn of the main loop, so the loop is run until
  // the callback has come. It writes to the local variable, which must outlive it.
  ASSERT_TRUE(rig_.main->runUntil([&] { return stored.has_value(); }));
  EXPECT_EQ(stored, true);
  ASSERT_EQ(model->pairs().records().size(), 2u);
  // The new device is added behind the stored one, so index 1 is the one the reports below change.
  EXPECT_EQ(model->pairs().records()[1].device(), device);

  controller().callbacks.onPairForm(device.id, MirrorMacForm::studio);
  controller().callbacks.onPairName(device.id, "Studio 2");
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_EQ(model->pairs().records()[1].form, MirrorMacForm::studio);
  EXPECT_EQ(model->pairs().records()[1].name, "Studio 2");
  controller().callbacks.onPairPortChanged(50999);
  EXPECT_EQ(model->pairs().pairPort(), 50999);
  // An unpaired device and a cancelled pairing both take the record out of the list and out of the
  // keychain.
  controller().callbacks.onUnpaired(record.id);
  controller().callbacks.onPairCancelled(device.id);
  ASSERT_TRUE(rig_.keychainQueue.settle());
  EXPECT_TRUE(model->pairs().records().empty());
  EXPECT_TRUE(rig_.keychain->items.empty());

  // A keyring that refuses the next device: the controller hears false, and
  // the list says why.
  rig_.keychain->refuseSaves = true;
  // Cleared so that the wait below ends on the new answer and not on the true left from the first
  // pairing.
  stored.reset();
  controller().callbacks.onPaired(device, [&](bool value) { stored = value; });
  ASSERT_TRUE(rig_.main->runUntil([&] { return stored.has_value(); }));
  EXPECT_EQ(stored, false);
  EXPECT_EQ(model->pairs().saveProblem(), platform::KeychainStatus::locked);
  EXPECT_TRUE(model->pairs().records().empty());
}

TEST_F(HostModelTest, TheGuideCountsScreenRecordingOnlyOutsideTheMissingPhase) {
  *rig_.screen = false;
  rig_.defaults->set(HostModel::enabledKey, true);
  auto model = rig_.make();
  ASSERT_EQ(model->phase(), Phase::needsScreenRecording());
  model->showPermissionGuide(PermissionGuide::Pane::screenRecording, std::nullopt);
  const std::shared_ptr<PermissionGuide> guide = model->guide();
  ASSERT_NE(guide, nullptr);
  EXPECT_FALSE(guide->isAllowed(PermissionGuide::Pane::screenRecording));

  // Granted, but the model has not looked again: still missing for the guide.
  *rig_.screen = true;
  // read() looks at the live permission, while isAllowed() for this pane goes by the model's
  // phase. The two differ until the model has looked again.
  EXPECT_TRUE(guide->read(PermissionGuide::Pane::screenRecording));
  EXPECT_FALSE(guide->isAllowed(PermissionGuide::Pane::screenRecording));

  // The guide's poll notices and reports; the model brings the phase to ready
  // and the guide finishes.
  rig_.timers->advance(guide->interval);
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_TRUE(guide->isAllowed(PermissionGuide::Pane::screenRecording));
  EXPECT_FALSE(guide->guiding().has_value());

  EXPECT_TRUE(guide->isAllowed(PermissionGuide::Pane::accessibility));
  model->showPermissionGuide(PermissionGuide::Pane::accessibility, std::nullopt);
  EXPECT_EQ(model->guide(), guide);  // made once and kept
  // Switching sharing off also ends a guide in progress, here the one for accessibility.
  model->setOn(false);
  EXPECT_FALSE(guide->guiding().has_value());
}

}  // namespace
}  // namespace velmoria
