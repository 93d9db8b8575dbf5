// The host section of the main window over a host model on a scripted
// controller: the rows and buttons of each phase, the paired devices with
// their live state, and what the buttons ask of the model.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <functional>
#include <string>
#include <vector>

#include "VelmoriaRemote/Main/PairedDeviceLook.h"
#include "VelmoriaRemote/tests/main-x11/support/MainWindowRig.h"
#include "VelmoriaUI/Form/MacFormNote.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Glass/RowActionButton.h"

namespace velmoria {
namespace {

using testing::buttonLabelled;
using testing::MainWindowRig;
using testing::shownTitles;
using testing::text;
using Kind = HostModelController::StartError::Kind;

// Looks the keys up in order, so a whole section can be compared at once: a row missing, extra or
// out of place fails the comparison.
std::vector<QString> texts(std::initializer_list<const char*> keys) {
  std::vector<QString> result;
  for (const char* key : keys) result.push_back(text(key));
  return result;
}

// The labels of the row buttons in `row`'s trailing content, in order.
std::vector<QString> buttonLabels(const ui::MacFormRow& row) {
  std::vector<QString> labels;
  // A row without trailing content gives an empty list, which is what the capture-stuck row is
  // expected to give.
  if (!row.trailing()) return labels;
  // findChildren searches below a widget and never returns the widget itself, so a lone button
  // used directly as the trailing content has to be recognised first.
  if (auto* button = qobject_cast<ui::RowActionButton*>(row.trailing())) return {button->label()};
  for (auto* button : row.trailing()->findChildren<ui::RowActionButton*>()) labels.push_back(button->label());
  return labels;
}

class HostSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { VELMORIA_REQUIRE_X(); }

  // gtest builds a new fixture for each test, so no state carries over. The model is not made
  // until makeModel, which leaves a test room to set permissions, keychain failures and stored
  // devices before anything reads them.
  MainWindowRig rig_;
};

// One scene and what the section must then show. The loop runs `before`, makes the model, opens
// the window and runs `drive`, in that order: starting conditions belong in `before`, and changes
// that need a living model belong in `drive`.
struct PhaseCase {
  const char* name;
  // Both the sharing setting the model starts with and the expected position of the switch.
  bool on;
  // Before the model is made.
  std::function<void(MainWindowRig&)> before;
  // With the window open.
  std::function<void(MainWindowRig&)> drive;
  // Exact titles in the order shown, with the toggle row first.
  std::vector<QString> rows;
  bool addEnabled;
};

// A table of scenes, each checked against the full row list and the add button. Of these, only
// "ready" allows adding: a missing permission, a failure, a stuck capture or an invitation already
// under way all block it.
TEST_F(HostSectionTest, EachPhaseShowsItsRowsAndAllowsAddingOnlyWhenReady) {
  const auto nothing = [](MainWindowRig&) {};
  const std::vector<PhaseCase> cases = {
      {"off", false, nothing, nothing, texts({"hostToggleTitle"}), false},
      {"off without control", false, [](MainWindowRig& r) { *r.host.input = false; }, nothing,
       texts({"hostToggleTitle"}), false},
      {"ready", true, nothing, nothing, texts({"hostToggleTitle", "hostNoDevicesMessage"}), true},
      {"both permissions missing", true,
       [](MainWindowRig& r) {
         *r.host.screen = false;
         *r.host.input = false;
       },
       nothing,
       texts(
           {"hostToggleTitle", "hostScreenRecordingTitle", "hostAccessibilityTitle", "hostNoDevicesMessage"}),
       false},
      {"no network", true, nothing,
       [](MainWindowRig& r) {
         // The network's absence is discovered by trying to invite, so the attempt must begin
         // before it can be refused. The network row then takes the place of the no-devices
         // message.
         r.beginAdding();
         r.refuseInvitation(Kind::noNetwork);
       },
       texts({"hostToggleTitle", "hostNoNetworkTitle"}), false},
      {"failed", true, [](MainWindowRig& r) { r.host.keychain->failLoads = true; }, nothing,
       texts({"hostToggleTitle", "hostFailedTitle"}), false},
      {"the keyring asks to be unlocked", true, [](MainWindowRig& r) { r.host.keychain->failLoads = true; },
       [](MainWindowRig& r) {
         // The prompt is announced before the restart, so the model is still loading when it
         // learns that the keyring is asking. The waiting row then replaces the failure row that
         // the first, failed load had earned.
         r.host.keychainQueue.queue()->prompts()->tell(true);
         r.model->restart();
         // An ASSERT that fails here leaves just this lambda, so the checks in the loop below
         // still run and report under the case's name.
         ASSERT_TRUE(r.host.main->runUntil([&] { return r.model->keychain().isAsking(); }));
         ASSERT_EQ(r.model->phase(), HostModel::Phase::loading());
       },
       texts({"hostToggleTitle", "keychainWaitingTitle"}), false},
      {"capture stuck", true, nothing,
       [](MainWindowRig& r) {
         // The flag is set before publishing, so that the state handed to the model already
         // carries it. The no-devices message stays, since a stuck capture says nothing about the
         // paired devices.
         r.host.controller->captureStuck = true;
         r.host.controller->publish();
       },
       texts({"hostToggleTitle", "hostCaptureStuckTitle", "hostNoDevicesMessage"}), false},
      {"opening", true, nothing, [](MainWindowRig& r) { r.beginAdding(); },
       texts({"hostToggleTitle", "hostNoDevicesMessage"}), false},
      {"waiting", true, nothing,
       [](MainWindowRig& r) {
         // Takes the "opening" case one step further: the invitation is now on show. The rows are
         // the same in both, and adding stays disabled so that a second invitation cannot be
         // started from the button.
         r.beginAdding();
         r.showInvitation();
       },
       texts({"hostToggleTitle", "hostNoDevicesMessage"}), false},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A rig of its own for each case, because flags such as failLoads or captureStuck would
    // otherwise leak into the next one.
    MainWindowRig rig;
    c.before(rig);
    rig.makeModel(c.on);
    rig.open();
    c.drive(rig);
    HostSection& section = rig.section();
    EXPECT_EQ(shownTitles(*section.section()), c.rows);
    EXPECT_EQ(section.addDeviceButton()->isEnabled(), c.addEnabled);
    // The switch shows what the user chose, not whether sharing succeeded: in the "failed" case it
    // is still on.
    EXPECT_EQ(section.sharingSwitch()->isOn(), c.on);
    // Every status row keeps its fix: allow buttons for the permissions,
    // retry for the failures, nothing for a stuck capture.
    EXPECT_EQ(buttonLabels(*section.screenRecordingRow()), texts({"hostAllow"}));
    // These button checks run in all cases, also while the rows are hidden: a row owns its button
    // whatever the phase, and a phase merely decides whether the row is seen.
    EXPECT_EQ(buttonLabels(*section.noNetworkRow()), texts({"hostRetry"}));
    EXPECT_EQ(buttonLabels(*section.failedRow()), texts({"hostRetry"}));
    EXPECT_EQ(buttonLabels(*section.accessibilityRow()), texts({"hostAllow"}));
    EXPECT_TRUE(buttonLabels(*section.captureStuckRow()).empty());
  }
}

// A Wayland desktop answers what it can give together with its question:
// once answered, control that it can never give is not asked for, and its
// view-only words are there instead, whatever the user answered.
TEST_F(HostSectionTest, ADesktopThatCannotGiveControlSaysViewOnlyOnceItsQuestionIsAnswered) {
  // `shared` decides whether the screen recording row remains, and `offered` decides between the
  // accessibility row and the view-only row. Declined with nothing offered, for example, gives the
  // screen recording and view-only rows together.
  struct Case {
    const char* name;
    bool shared;
    bool offered;
    std::vector<QString> rows;
  };
  const std::vector<Case> cases = {
      {"declined where no remote desktop is offered", false, false,
       texts({"hostToggleTitle", "hostScreenRecordingTitle", "hostViewOnlyTitle", "hostNoDevicesMessage"})},
      {"shared where no remote desktop is offered", true, false,
       texts({"hostToggleTitle", "hostViewOnlyTitle", "hostNoDevicesMessage"})},
      {"declined where the desktop offers control", false, true,
       texts({"hostToggleTitle", "hostScreenRecordingTitle", "hostAccessibilityTitle",
              "hostNoDevicesMessage"})},
      {"shared without control where the desktop offers it", true, true,
       texts({"hostToggleTitle", "hostAccessibilityTitle", "hostNoDevicesMessage"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindowRig rig;
    rig.host.asksDesktop = true;
    *rig.host.screen = false;
    *rig.host.input = false;
    // Sharing starts off so that the click below is what raises the desktop's question, with the
    // window already open.
    rig.makeModel(false);
    rig.open();
    rig.section().sharingSwitch()->click();
    // Exactly one question may be pending. The check also guards the call to front() below, which
    // would be undefined on an empty list.
    ASSERT_EQ(rig.host.questions->size(), 1u);
    // The desktop's answer: what it shared, and what its portal offers.
    *rig.host.screen = c.shared;
    *rig.host.inputOffered = c.offered;
    // The answer's values are in place before the callback runs, because the model may read them
    // as soon as it is told. Draining the main queue afterwards lets the rows catch up before they
    // are compared.
    rig.host.questions->front()();
    rig.host.main->runUntilIdle();
    EXPECT_EQ(shownTitles(*rig.section().section()), c.rows);
  }
}

// Sharing that could not start for the keyring says why; a pairing the
// keyring could not keep is said in words below the block.
TEST_F(HostSectionTest, TheKeyringsRefusalsAreSaidInWords) {
  using platform::KeychainStatus;
  // The same failed load with two different reasons: the subtitle must follow the reason. Each
  // round has its own rig, so rig_ is still untouched, with a readable keychain, for the second
  // half.
  for (const auto& [why, words] : std::vector<std::pair<KeychainStatus, const char*>>{
           {KeychainStatus::locked, "keychainLockedRetry"},
           {KeychainStatus::unavailable, "keychainUnavailableRetry"}}) {
    SCOPED_TRACE(words);
    MainWindowRig rig;
    rig.host.keychain->failLoads = true;
    rig.host.keychain->failure = why;
    rig.makeModel(true);
    rig.open();
    EXPECT_EQ(rig.section().failedRow()->subtitle(), text(words));
  }

  rig_.makeModel(true);
  rig_.open();
  // The baseline: without a failure the row carries no reason at all, and no pairing note is
  // shown.
  EXPECT_FALSE(rig_.section().failedRow()->subtitle().has_value());
  EXPECT_TRUE(rig_.section().pairingNote()->isHidden());
  // Refused only after the model has loaded, so that reading works and just the saving of a new
  // pair fails.
  rig_.host.keychain->refuseSaves = true;
  // Empty means not answered yet, which a plain bool could not tell apart from a refusal.
  std::optional<bool> stored;
  const MirrorPairedDevice device{.id = testsupport::sequence(0x30, 16),
                                  .key = testsupport::secret(testsupport::sequence(0x90, 32)),
                                  .kind = MirrorDeviceKind::mac,
                                  .form = std::nullopt,
                                  .name = std::string("Studio")};
  // Plays the controller's part: it reports a new pair and waits to be told whether it was kept.
  // The answer comes later, once the save has been tried, hence the wait on the next line.
  rig_.host.controller->callbacks.onPaired(device, [&](bool value) { stored = value; });
  ASSERT_TRUE(rig_.host.main->runUntil([&] { return stored.has_value(); }));
  EXPECT_EQ(stored, false);
  EXPECT_FALSE(rig_.section().pairingNote()->isHidden());
  EXPECT_EQ(rig_.section().pairingNote()->text(),
            text("keychainPairingNotSaved") + " " + text("hostPairingLockedNext"));

  // The next pairing that is kept takes the note away.
  rig_.host.keychain->refuseSaves = false;
  // Without this the old answer, false, would satisfy the wait below at once and the second save
  // would not be waited for.
  stored.reset();
  rig_.host.controller->callbacks.onPaired(device, [&](bool value) { stored = value; });
  ASSERT_TRUE(rig_.host.main->runUntil([&] { return stored.has_value(); }));
  EXPECT_EQ(stored, true);
  EXPECT_TRUE(rig_.section().pairingNote()->isHidden());
}

// In Qt a widget counts as disabled while any ancestor is, and becomes enabled again with it
// unless it was disabled itself. The button must therefore come back without any change of phase.
TEST_F(HostSectionTest, AddDeviceFollowsTheWindowsOwnEnabledStateToo) {
  rig_.makeModel(true);
  rig_.open();
  QAbstractButton* add = rig_.section().addDeviceButton();
  EXPECT_TRUE(add->isEnabled());
  rig_.window->setEnabled(false);
  EXPECT_FALSE(add->isEnabled());
  rig_.window->setEnabled(true);
  EXPECT_TRUE(add->isEnabled());
  // click() does nothing on a disabled button, so reaching the opening phase shows that the button
  // really works again.
  add->click();
  EXPECT_EQ(rig_.model->phase(), HostModel::Phase::opening());
}

// Checks both directions: a click on the switch changes the model and the saved setting, and a
// change made in the model moves the switch.
TEST_F(HostSectionTest, TheSwitchTurnsSharingOnAndFollowsTheModel) {
  rig_.makeModel(false);
  rig_.open();
  ui::MacSwitch* toggle = rig_.section().sharingSwitch();
  toggle->click();
  EXPECT_TRUE(rig_.model->isOn());
  EXPECT_EQ(rig_.host.defaults->boolValue(HostModel::enabledKey), true);
  EXPECT_EQ(shownTitles(*rig_.section().section()), texts({"hostToggleTitle", "hostNoDevicesMessage"}));
  rig_.model->setOn(false);
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(shownTitles(*rig_.section().section()), texts({"hostToggleTitle"}));
}

TEST_F(HostSectionTest, RetryAndAllowButtonsAskTheModel) {
  *rig_.host.screen = false;
  rig_.makeModel(true);
  rig_.open();
  HostSection& section = rig_.section();
  // A button in a hidden row would still react to click(), so the test first makes sure that a
  // user could see it.
  ASSERT_FALSE(section.screenRecordingRow()->isHidden());
  buttonLabelled(*section.screenRecordingRow(), "hostAllow")->click();
  // The guide is dereferenced on the next line, so its absence must end the test here.
  ASSERT_TRUE(rig_.model->guide());
  EXPECT_EQ(rig_.model->guide()->guiding(), PermissionGuide::Pane::screenRecording);
  // The anchor follows the button on screen.
  const std::optional<QRect> frame = section.screenRecordingButton().screenFrame();
  ASSERT_TRUE(frame);
  QWidget* button = section.screenRecordingButton().view();
  // Compared in global coordinates: the button's own corner, (0, 0), mapped to the screen must be
  // where the reported frame begins.
  EXPECT_EQ(frame->topLeft(), button->mapToGlobal(QPoint(0, 0)));

  // Failing, then retried with the keychain readable again.
  MainWindowRig fresh;
  // A second rig, since rig_ lacks the screen permission and its model has already started.
  fresh.host.keychain->failLoads = true;
  fresh.makeModel(true);
  fresh.open();
  ASSERT_EQ(fresh.model->phase(), HostModel::Phase::failed());
  fresh.host.keychain->failLoads = false;
  buttonLabelled(*fresh.section().failedRow(), "hostRetry")->click();
  // Checked before the queue is settled: the click only starts the read, so the phase must be
  // loading here and becomes ready after settle().
  EXPECT_EQ(fresh.model->phase(), HostModel::Phase::loading()) << "read off the main thread";
  ASSERT_TRUE(fresh.host.keychainQueue.settle());
  EXPECT_EQ(fresh.model->phase(), HostModel::Phase::ready());
  EXPECT_TRUE(fresh.section().failedRow()->isHidden());
}

// allowsInput has three values: empty without a session, false when the session cannot post input,
// true when it can. Of these, false alone brings up the note.
TEST_F(HostSectionTest, TheControlNoteShowsWhileTheSessionCannotPostInput) {
  rig_.makeModel(true);
  rig_.open();
  ui::MacFormNote* note = rig_.section().note();
  EXPECT_TRUE(note->isHidden());  // no session
  rig_.host.controller->allowsInput = false;
  rig_.host.controller->publish();
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), text("hostControlAvailableNextConnection"));
  rig_.host.controller->allowsInput = std::nullopt;
  rig_.host.controller->publish();
  EXPECT_TRUE(note->isHidden());
  rig_.host.controller->allowsInput = true;
  rig_.host.controller->publish();
  EXPECT_TRUE(note->isHidden());

  // Without the permission the Accessibility row says it, not the note.
  MainWindowRig denied;
  *denied.host.input = false;
  denied.makeModel(true);
  denied.open();
  // The same state that showed the note above. The one difference is the missing permission, so
  // the note staying hidden is due to that.
  denied.host.controller->allowsInput = false;
  denied.host.controller->publish();
  EXPECT_TRUE(denied.section().note()->isHidden());
}

// The name, or else the kind, gives the title; the form refines just the picture and its label. An
// unnamed laptop is titled "Mac" but pictured as "macbook" and labelled "MacBook".
struct DeviceCase {
  MirrorDeviceKind kind;
  std::optional<MirrorMacForm> form;
  std::optional<std::string> name;
  QString title;
  QString symbol;
  QString kindName;
};

TEST_F(HostSectionTest, DeviceRowsTakeTheirTitleAndPictureFromKindFormAndName) {
  const std::vector<DeviceCase> cases = {
      {MirrorDeviceKind::mac, std::nullopt, std::nullopt, "Mac", "display", "Mac"},
      {MirrorDeviceKind::iPad, std::nullopt, std::nullopt, "iPad", "ipad", "iPad"},
      {MirrorDeviceKind::iPhone, std::nullopt, "Ann's phone", "Ann's phone", "iphone", "iPhone"},
      {MirrorDeviceKind::mac, MirrorMacForm::laptop, std::nullopt, "Mac", "macbook", "MacBook"},
      {MirrorDeviceKind::mac, MirrorMacForm::iMac, "Kitchen", "Kitchen", "desktopcomputer", "iMac"},
      {MirrorDeviceKind::mac, MirrorMacForm::mini, std::nullopt, "Mac", "macmini", "Mac mini"},
      {MirrorDeviceKind::mac, MirrorMacForm::studio, std::nullopt, "Mac", "macstudio", "Mac Studio"},
      {MirrorDeviceKind::mac, MirrorMacForm::pro, std::nullopt, "Mac", "macpro.gen3", "Mac Pro"},
  };
  std::uint8_t seed = 1;
  // Seeds 1 to 8 keep the eight devices distinct. They are stored before the model is made, so its
  // first read finds them, and the rows are expected in the order of storing.
  for (const DeviceCase& c : cases) rig_.storeDevice(seed++, c.kind, c.form, c.name);
  rig_.makeModel(false);
  rig_.open();

  const std::vector<ui::MacFormRow*> rows = rig_.section().deviceRows();
  // Must stop the test on a mismatch, because the loop indexes both lists together.
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]->title(), cases[i].title);
    EXPECT_EQ(rows[i]->subtitle(), text("hostDeviceNotConnected"));
    auto* picture = qobject_cast<ui::MacFormPicture*>(rows[i]->leading());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->name(), cases[i].symbol);
    EXPECT_EQ(picture->label(), cases[i].kindName);
    EXPECT_EQ(buttonLabels(*rows[i]), texts({"hostRemoveDevice"}));
  }
  // Sharing off: the devices stay listed, with nothing else.
  EXPECT_EQ(shownTitles(*rig_.section().section()).size(), cases.size() + 1);
}

// Three things must hold at once for "controlling": the connection controls, its session allows
// input, and the system trusts the application to post input. Each is taken away in turn, and the
// row falls back to "viewing".
TEST_F(HostSectionTest, AConnectedDeviceControlsOnlyWithInputAllowedAndTrusted) {
  const MacPairRecord record = rig_.storeDevice(1, MirrorDeviceKind::mac, MirrorMacForm::laptop, "Laptop");
  rig_.makeModel(true);
  rig_.open();
  // Looks the row up anew on each call, so no pointer is kept across an update that may rebuild
  // the rows. at() throws if there is none.
  auto subtitle = [&] { return rig_.section().deviceRows().at(0)->subtitle(); };
  EXPECT_EQ(subtitle(), text("hostDeviceNotConnected"));

  auto connect = [&](bool controls, bool allowsInput) {
    // Replaces the whole list, so there is one connection, number 4, throughout and its flags
    // alone change.
    rig_.host.controller->published = {{.id = 4,
                                        .requestID = std::nullopt,
                                        .pair = record.id,
                                        .controls = controls,
                                        .allowsInput = allowsInput}};
    rig_.host.controller->publish();
  };
  connect(false, true);
  EXPECT_EQ(subtitle(), text("hostDeviceViewing"));
  EXPECT_EQ(buttonLabels(*rig_.section().deviceRows().at(0)),
            texts({"hostDisconnectDevice", "hostRemoveDevice"}));
  connect(true, false);
  EXPECT_EQ(subtitle(), text("hostDeviceViewing"));
  connect(true, true);
  EXPECT_EQ(subtitle(), text("hostDeviceControlling"));

  // The trust is withdrawn while connected: the row follows at the next read.
  *rig_.host.input = false;
  // Changing the flag alone tells the model nothing; the row follows once the trust has been read
  // again.
  rig_.readTrust();
  EXPECT_EQ(subtitle(), text("hostDeviceViewing"));
  *rig_.host.input = true;
  rig_.readTrust();
  EXPECT_EQ(subtitle(), text("hostDeviceControlling"));

  // A connection without a pair is no device's.
  rig_.host.controller->published = {
      {.id = 5, .requestID = std::nullopt, .pair = std::nullopt, .controls = true, .allowsInput = true}};
  rig_.host.controller->publish();
  // Both flags are true on this connection, yet the row says not connected: connections are
  // matched to devices by pair id, not by being the only one.
  EXPECT_EQ(subtitle(), text("hostDeviceNotConnected"));
}

TEST_F(HostSectionTest, DisconnectAndRemoveButtonsActOnTheirDevice) {
  const MacPairRecord first = rig_.storeDevice(1, MirrorDeviceKind::iPad, std::nullopt, "Tablet");
  const MacPairRecord second = rig_.storeDevice(2, MirrorDeviceKind::mac, std::nullopt, "Desk");
  rig_.makeModel(true);
  // Published before the window opens, so the second device's row must show its connection from
  // the start, without waiting for a change.
  rig_.host.controller->published = {
      {.id = 7, .requestID = std::nullopt, .pair = second.id, .controls = false, .allowsInput = true}};
  rig_.host.controller->publish();
  rig_.open();

  buttonLabelled(*rig_.section().deviceRows().at(1), "hostDisconnectDevice")->click();
  using Disconnect = testing::FakeHostController::Disconnect;
  // One request, naming connection 7 and the second device's pair. The first device, which is not
  // connected, is not touched.
  EXPECT_EQ(rig_.host.controller->disconnects, (std::vector<Disconnect>{{{7}, {second.id}}}));

  // Removing forgets the device in the store, then in the controller; the
  // row goes with it and the other stays.
  buttonLabelled(*rig_.section().deviceRows().at(0), "hostRemoveDevice")->click();
  // The removal passes through the keychain queue, so neither the controller nor the store can be
  // checked until it has settled.
  ASSERT_TRUE(rig_.host.keychainQueue.settle());
  EXPECT_EQ(rig_.host.controller->removed, std::vector<Bytes>{first.id});
  ASSERT_EQ(rig_.model->pairs().records().size(), 1u);
  EXPECT_EQ(rig_.model->pairs().records()[0].id, second.id);
  // Reads the store again, to show that the device is gone from what is kept and not just from the
  // model's list.
  EXPECT_EQ(rig_.host.store().load().size(), 1u);
  // A widget discarded with deleteLater lives on until its deferred deletion is delivered.
  // Delivering it here, before the rows are fetched, keeps a dying row out of the checks and out
  // of `rows`.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const std::vector<ui::MacFormRow*> rows = rig_.section().deviceRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->title(), "Desk");
  EXPECT_EQ(shownTitles(*rig_.section().section()), (std::vector<QString>{text("hostToggleTitle"), "Desk"}));

  // The last one removed: the section says there are none.
  buttonLabelled(*rows[0], "hostRemoveDevice")->click();
  ASSERT_TRUE(rig_.host.keychainQueue.settle());
  EXPECT_EQ(shownTitles(*rig_.section().section()), texts({"hostToggleTitle", "hostNoDevicesMessage"}));
}

TEST_F(HostSectionTest, ADevicePairedWhileOpenAppearsAsItsNameArrives) {
  rig_.makeModel(true);
  rig_.open();
  // A new pair may arrive with neither name nor form. Its row then has to show the kind, "Mac",
  // until they follow.
  const MirrorPairedDevice device{.id = testsupport::sequence(9, 16),
                                  .key = testsupport::secret(testsupport::sequence(0x30, 32)),
                                  .kind = MirrorDeviceKind::mac,
                                  .form = std::nullopt,
                                  .name = std::nullopt};
  bool stored = false;
  rig_.host.controller->callbacks.onPaired(device, [&](bool value) { stored = value; });
  // Waits for true, not just for an answer: a refused save would leave this waiting and fail the
  // test.
  ASSERT_TRUE(rig_.host.main->runUntil([&] { return stored; }));
  ASSERT_EQ(rig_.section().deviceRows().size(), 1u);
  EXPECT_EQ(rig_.section().deviceRows()[0]->title(), "Mac");
  // Name and form come as separate messages that find the record by its id. Both updates go
  // through the keychain queue, so the row is read after it has settled.
  rig_.host.controller->callbacks.onPairName(device.id, "Studio");
  rig_.host.controller->callbacks.onPairForm(device.id, MirrorMacForm::studio);
  ASSERT_TRUE(rig_.host.keychainQueue.settle());
  // Still one row: the late details change the existing record and do not add a second device.
  ASSERT_EQ(rig_.section().deviceRows().size(), 1u);
  EXPECT_EQ(rig_.section().deviceRows()[0]->title(), "Studio");
  EXPECT_EQ(qobject_cast<ui::MacFormPicture*>(rig_.section().deviceRows()[0]->leading())->name(),
            "macstudio");
}

}  // namespace
}  // namespace velmoria
