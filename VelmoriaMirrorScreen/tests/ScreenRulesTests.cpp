// The screen's pure rules, each checked through a table of cases.
#include <gtest/gtest.h>

#include <QLocale>

#include <vector>

#include "VelmoriaMirrorScreen/Menus/DisplayRowTitle.h"
#include "VelmoriaMirrorScreen/Menus/InputStatus.h"
#include "VelmoriaMirrorScreen/Menus/VolumeStatus.h"
#include "VelmoriaMirrorScreen/Status/StatusContent.h"
#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {
namespace {

// The tests look at name, position and the built-in flag; the size is just some non-zero value.
MirrorRemoteDisplay named(std::uint32_t id, std::string name, bool builtIn = false) {
  MirrorRemoteDisplay display;
  display.id = id;
  display.name = std::move(name);
  display.isBuiltIn = builtIn;
  display.width = 100;
  display.height = 100;
  return display;
}

// Each title needs the whole list and the row's place in it, because it depends on which other
// displays share the name.
std::vector<QString> titles(const std::vector<MirrorRemoteDisplay>& list) {
  std::vector<QString> result;
  for (std::size_t i = 0; i < list.size(); ++i) result.push_back(displayRowTitle(list[i], i, list));
  return result;
}

// Expected titles are built from the same table the screen uses, so a change of wording does not
// break the tests of the rules.
QString left(const char* name) {
  return screenFormat("viewingDisplayLeft", {QString::fromUtf8(name)});
}
QString right(const char* name) {
  return screenFormat("viewingDisplayRight", {QString::fromUtf8(name)});
}
// `n` counts from 1 among the displays of the same name.
QString numbered(const char* name, int n) {
  return screenFormat("viewingDisplayNumbered", {QString::fromUtf8(name), QString::number(n)});
}
// `n` is the place in the whole list, counted from 1, named displays included.
QString unnamed(int n) {
  return screenFormat("viewingDisplayUnnamed", {QString::number(n)});
}

TEST(ScreenTexts, FormattedKeysFillTheirArgumentsAndMissingKeysJoinThem) {
  // The English texts carry their arguments where they belong.
  EXPECT_TRUE(screenFormat("viewingDisplayNumbered", {"Panel", "3"}).contains("Panel"));
  // Checks each argument by itself, so the text may put them in another order.
  EXPECT_TRUE(screenFormat("viewingDisplayNumbered", {"Panel", "3"}).contains("3"));
  EXPECT_TRUE(screenFormat("viewingPairingMissed", {"Office"}).startsWith("Office"));
  // A key the table lacks shows its arguments with nothing between them.
  EXPECT_EQ(screenFormat("noSuchKey", {"Panel", "3"}), QStringLiteral("Panel3"));
  // With a single argument, a missing key shows just that argument: a number or a name survives
  // even without its sentence.
  EXPECT_EQ(screenFormat("noSuchKey", {"42"}), QStringLiteral("42"));
  // A name that looks like a placeholder is not expanded again.
  EXPECT_EQ(screenFormat("viewingDisplayLeft", {"%1"}), screenText("viewingDisplayLeft").replace("%1", "%1"));
  // The result still reads "%1 (Left)", and its one "%1" is now the display's name.
  EXPECT_FALSE(screenFormat("viewingDisplayLeft", {"%1"}).contains("%1%1"));
}

TEST(ScreenTexts, EveryKeyTheScreenUsesHasAText) {
  // Asks contains() rather than comparing texts, since screenText answers a missing key with the
  // key, which is easily taken for a text. The list is kept by hand: a new key is checked only
  // once it has been added here.
  for (const char* key : {"clipboardClose",
                          "macVolumeFailed",
                          "viewingPairingMissedTitle",
                          "viewingPairingMissed",
                          "macInputPermissionTitle",
                          "macInputPermissionSteps",
                          "macInputRevoked",
                          "clipboardPermissionRevokedTitle",
                          "clipboardPermissionRevokedMessage",
                          "viewingFailedTitle",
                          "viewingConnecting",
                          "viewingWaitingForScreen",
                          "viewingBusyTitle",
                          "viewingBusy",
                          "viewingForgottenTitle",
                          "viewingForgotten",
                          "viewingFailed",
                          "viewingScreenTimeoutTitle",
                          "viewingEndedTitle",
                          "viewingEndedPaired",
                          "viewingEnded",
                          "viewingRetry",
                          "viewingClose",
                          "viewingCancel",
                          "clipboardTitle",
                          "viewingTakeControl",
                          "viewingControlledElsewhere",
                          "viewingQuality",
                          "viewingQualityStandard",
                          "viewingQualitySharp",
                          "viewingQualitySaver",
                          "viewingDisplays",
                          "viewingDisplayAll",
                          "viewingDisplayUnnamed",
                          "viewingDisplayLeft",
                          "viewingDisplayRight",
                          "viewingDisplayNumbered",
                          "viewingInputModeMac",
                          "viewingInputControl",
                          "viewingInputTrackpad",
                          "viewingInputViewOnly",
                          "macInputPermissionHelp",
                          "viewingShortcuts",
                          "shortcutMissionControl",
                          "shortcutSwitchApp",
                          "shortcutSpotlight",
                          "shortcutHideApp",
                          "shortcutQuitApp",
                          "shortcutLockScreen",
                          "macVolume",
                          "keysMute",
                          "keysVolumeDown",
                          "keysVolumeUp",
                          "macVolumeUnknown",
                          "macInputUnavailable",
                          "macVolumeFixed",
                          "macMuteUnavailable",
                          "macMuted",
                          "menuMac",
                          "clipboardSend",
                          "clipboardFetch",
                          "clipboardWorking",
                          "clipboardSent",
                          "clipboardReceived",
                          "clipboardDeviceChanged",
                          "clipboardUnavailable",
                          "clipboardEmpty",
                          "clipboardTooLarge",
                          "clipboardDenied",
                          "clipboardMacChanged",
                          "clipboardWriteFailed",
                          "clipboardTimedOut",
                          "clipboardDisconnected"})
    EXPECT_TRUE(screenTexts().contains(key)) << key;
}

// A name borne by one display stands alone, a name borne by two gets left and right, and one borne
// by three is numbered within its group. Unnamed displays form no group and take their place in
// the list. So "Panel", "", "Panel", "Panel" reads Panel (1), Display 2, Panel (2), Panel (3).
TEST(DisplayRowTitle, NamesGroupByCanonicalEqualityAndNumberByPosition) {
  struct Case {
    const char* what;
    std::vector<MirrorRemoteDisplay> list;
    std::vector<QString> expected;
  };
  // Left goes to whichever of a pair comes first in the list, whatever its id: ids 2 and 1 still
  // read left, then right. In the "é" case one name is a single code point and the other an "e"
  // with a combining accent; compared code unit by code unit they would stand alone instead of
  // forming a pair.
  const std::vector<Case> cases = {
      {"distinct names stand alone", {named(1, "Studio"), named(2, "Panel")}, {"Studio", "Panel"}},
      {"a pair reads left then right",
       {named(1, "Studio"), named(2, "Studio")},
       {left("Studio"), right("Studio")}},
      {"swapping the pair swaps the words",
       {named(2, "Studio"), named(1, "Studio")},
       {left("Studio"), right("Studio")}},
      {"three of a name and one unnamed at position 2",
       {named(1, "Panel"), named(2, ""), named(3, "Panel"), named(4, "Panel")},
       {numbered("Panel", 1), unnamed(2), numbered("Panel", 2), numbered("Panel", 3)}},
      {"unnamed displays number by their place in the whole list",
       {named(1, ""), named(2, "Panel"), named(3, "")},
       {unnamed(1), "Panel", unnamed(3)}},
      {"case is significant", {named(1, "Panel"), named(2, "PANEL")}, {"Panel", "PANEL"}},
      {"nothing is trimmed", {named(1, "Panel"), named(2, "Panel ")}, {"Panel", "Panel "}},
      // "é" composed and decomposed are the same name, each shown as sent.
      {"canonically equal names group",
       {named(1, "Caf\xC3\xA9"), named(2, "Cafe\xCC\x81")},
       {left("Caf\xC3\xA9"), right("Cafe\xCC\x81")}},
      {"a single display shows its name", {named(7, "Built-in Retina")}, {"Built-in Retina"}},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(c.list), c.expected) << c.what;
}

TEST(DisplayRowTitle, SymbolsAndQualityKeys) {
  // The built-in flag alone makes the difference here; both displays have the same name and size.
  EXPECT_EQ(displayRowSymbol(named(1, "a", true)), "laptopcomputer");
  EXPECT_EQ(displayRowSymbol(named(1, "a", false)), "display");
  // qualityTitle gives a key, not a text: callers still have to look it up.
  EXPECT_EQ(qualityTitle(MirrorQuality::standard), "viewingQualityStandard");
  EXPECT_EQ(qualityTitle(MirrorQuality::sharp), "viewingQualitySharp");
  EXPECT_EQ(qualityTitle(MirrorQuality::saver), "viewingQualitySaver");
}

// The status names only the strongest reason: no input support on the host, then view only, then
// control held elsewhere.
TEST(InputStatus, MissingPermissionOutranksViewOnlyWhichOutranksControlElsewhere) {
  struct Case {
    InputFacts facts;
    std::optional<std::string_view> status;
    bool canChoose;
  };
  // The flags stand in the order hostLacksInputSupport, viewOnly, hasControl. View only leaves the
  // choice of mode open even without control, so the viewer can switch out of it; without view
  // only, lacking control closes the choice.
  const std::vector<Case> cases = {
      {{false, false, true}, std::nullopt, true},
      {{false, false, false}, "viewingControlledElsewhere", false},
      {{false, true, false}, "viewingInputViewOnly", true},
      {{false, true, true}, "viewingInputViewOnly", true},
      {{true, true, false}, "macInputPermissionTitle", false},
      {{true, false, true}, "macInputPermissionTitle", false},
      {{true, false, false}, "macInputPermissionTitle", false},
  };
  for (const Case& c : cases) {
    const auto& f = c.facts;
    // The cases have no names, so a failure prints the three flags to tell which one it was.
    EXPECT_EQ(inputStatusText(f), c.status) << f.hostLacksInputSupport << f.viewOnly << f.hasControl;
    EXPECT_EQ(canChooseInputMode(f), c.canChoose) << f.hostLacksInputSupport << f.viewOnly << f.hasControl;
  }
}

TEST(VolumeStatus, StatusFollowsTheMissingOptionInOrder) {
  using S = MirrorVolumeSupport;
  struct Case {
    std::optional<S> support;
    std::optional<std::string_view> status;
  };
  // The first thing missing decides: the report itself, then permission, then level, then mute. A
  // host with only S::allowed lacks both level and mute and shows "macVolumeFixed", because level
  // is asked first. With all three there is nothing to explain, hence no status.
  const std::vector<Case> cases = {
      {std::nullopt, "macVolumeUnknown"},
      {S{}, "macInputUnavailable"},
      {S{S::level, S::mute}, "macInputUnavailable"},
      {S{S::allowed, S::mute}, "macVolumeFixed"},
      {S{S::allowed}, "macVolumeFixed"},
      {S{S::allowed, S::level}, "macMuteUnavailable"},
      {S{S::allowed, S::level, S::mute}, std::nullopt},
  };
  // Prints the raw option bits on failure, or -1 where the host has reported nothing.
  for (const Case& c : cases)
    EXPECT_EQ(volumeStatusText(c.support), c.status) << (c.support ? int(c.support->rawValue) : -1);
}

TEST(VolumeStatus, DetailShowsMutedOverTheLevelAndThePercentInTheLocale) {
  // A fixed locale, because the form of a percentage differs between locales and the test must not
  // depend on the computer it runs on.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(volumeDetailText(std::nullopt, english), std::nullopt);
  // Muted hides the level: the 30 does not appear.
  EXPECT_EQ(volumeDetailText(MirrorVolumeState(30, true), english), screenText("macMuted"));
  EXPECT_EQ(volumeDetailText(MirrorVolumeState(std::nullopt, true), english), screenText("macMuted"));
  // Neither muted nor a known level leaves nothing to show, which is nullopt and not an empty
  // text.
  EXPECT_EQ(volumeDetailText(MirrorVolumeState(std::nullopt, false), english), std::nullopt);
  EXPECT_EQ(volumeDetailText(MirrorVolumeState(45, false), english), QStringLiteral("45%"));
  // Zero is a level like any other and must not be taken for an unknown one.
  EXPECT_EQ(volumeDetailText(MirrorVolumeState(0, false), english), QStringLiteral("0%"));
  EXPECT_EQ(volumeDetailText(MirrorVolumeState(100, false), english), QStringLiteral("100%"));
}

// All other facts keep their defaults, so each case states only what sets it apart.
StatusFacts phase(StatusPhase p) {
  StatusFacts facts;
  facts.phase = p;
  return facts;
}

TEST(StatusContent, CaseTableInPriorityOrder) {
  struct Case {
    const char* what;
    StatusFacts facts;
    StatusContent::Kind kind;
    std::string_view key;  // label for connecting, title for a problem
    QString message;
    bool canRetry;
    QString symbol;
  };
  using K = StatusContent::Kind;
  // Takes the facts by value and returns the changed copy, so that a case can be written as one
  // expression inside the table.
  auto with = [](StatusFacts f, auto change) {
    change(f);
    return f;
  };
  const QString failed = "wifi.exclamationmark";
  const QString ended = "display.trianglebadge.exclamationmark";
  // The order the cases pin down: an explicit failure comes before everything, whatever the phase.
  // While connecting, preparing comes first, then the keyring, then the wait for a picture. Once
  // failed, busy comes before forgotten, and both before the general message.
  const std::vector<Case> cases = {
      {"a failure over a connected display",
       with(phase(StatusPhase::connected),
            [](StatusFacts& f) {
              // The failure brings its own message and its own word on retrying; both are passed
              // on unchanged, even though the phase says connected.
              f.failure = MirrorScreenFailure{"Oops", true};
            }),
       K::problem, "viewingFailedTitle", "Oops", true, failed},
      {"a failure without retry",
       with(phase(StatusPhase::failed),
            [](StatusFacts& f) {
              f.failure = MirrorScreenFailure{"No", false};
              // Set to show that it is outranked: without the failure this case would be titled
              // "viewingBusyTitle".
              f.isMacBusy = true;
            }),
       K::problem, "viewingFailedTitle", "No", false, failed},
      {"preparing with the transport up still says connecting",
       with(phase(StatusPhase::connecting),
            [](StatusFacts& f) {
              // The transport alone would give "viewingWaitingForScreen"; preparing holds the
              // label back at "viewingConnecting".
              f.isPreparing = true;
              f.isTransportConnected = true;
            }),
       K::connecting,
       "viewingConnecting",
       {},
       false,
       {}},
      {"idle", phase(StatusPhase::idle), K::connecting, "viewingConnecting", {}, false, {}},
      {"waiting for the first picture",
       with(phase(StatusPhase::connecting), [](StatusFacts& f) { f.isTransportConnected = true; }),
       K::connecting,
       "viewingWaitingForScreen",
       {},
       false,
       {}},
      {"a pairing being saved while the keyring asks to be unlocked",
       with(phase(StatusPhase::connecting),
            [](StatusFacts& f) {
              // Both facts are set so that the two labels compete: the keyring's wins over the
              // wait for the screen.
              f.isTransportConnected = true;
              f.isWaitingForKeyring = true;
            }),
       K::connecting,
       "viewingWaitingForKeyring",
       {},
       false,
       {}},
      {"the keyring asking leaves a picture on screen uncovered",
       with(phase(StatusPhase::connected), [](StatusFacts& f) { f.isWaitingForKeyring = true; }),
       K::none,
       {},
       {},
       false,
       {}},
      {"a pairing the keyring could not keep fails without retry, whatever the keyring does",
       with(phase(StatusPhase::ended),
            [](StatusFacts& f) {
              // The keyring's wait matters only while connecting; here the failure's message
              // stands and no retry is offered.
              f.failure = MirrorScreenFailure{"Not saved", false};
              f.isWaitingForKeyring = true;
            }),
       K::problem, "viewingFailedTitle", "Not saved", false, failed},
      {"connected", phase(StatusPhase::connected), K::none, {}, {}, false, {}},
      {"busy outranks forgotten",
       with(phase(StatusPhase::failed),
            [](StatusFacts& f) {
              // The two differ in more than words: busy offers a retry, forgotten does not, so the
              // order also decides whether the button appears.
              f.isMacBusy = true;
              f.isPairForgotten = true;
            }),
       K::problem, "viewingBusyTitle", screenText("viewingBusy"), true, "person.2"},
      {"forgotten never retries",
       with(phase(StatusPhase::failed), [](StatusFacts& f) { f.isPairForgotten = true; }), K::problem,
       "viewingForgottenTitle", screenText("viewingForgotten"), false, "laptopcomputer.slash"},
      {"failed", phase(StatusPhase::failed), K::problem, "viewingFailedTitle", screenText("viewingFailed"),
       true, failed},
      {"failed with the application's unreachable message",
       with(phase(StatusPhase::failed),
            [](StatusFacts& f) { f.unreachableMessage = QStringLiteral("Far away"); }),
       K::problem, "viewingFailedTitle", "Far away", true, failed},
      {"ended after the screen deadline, reconnectable",
       with(phase(StatusPhase::ended),
            [](StatusFacts& f) {
              // The two facts act on separate parts: the deadline picks the title, while
              // canReconnect picks the message and allows the retry. In the next case neither is
              // set, which gives "viewingEndedTitle", "viewingEnded" and no retry.
              f.didTimeOutWaitingForScreen = true;
              f.canReconnect = true;
            }),
       K::problem, "viewingScreenTimeoutTitle", screenText("viewingEndedPaired"), true, ended},
      {"ended otherwise", phase(StatusPhase::ended), K::problem, "viewingEndedTitle",
       screenText("viewingEnded"), false, ended},
      {"the deadline flag counts only once ended",
       with(phase(StatusPhase::failed), [](StatusFacts& f) { f.didTimeOutWaitingForScreen = true; }),
       K::problem, "viewingFailedTitle", screenText("viewingFailed"), true, failed},
  };
  for (const Case& c : cases) {
    // The label and the title come back as keys, but the message as finished text, because it may
    // be a failure's or the application's own words.
    const StatusContent content = statusContent(c.facts);
    EXPECT_EQ(content.kind, c.kind) << c.what;
    if (c.kind == K::connecting) {
      EXPECT_EQ(content.connectingLabel, c.key) << c.what;
    }
    // Message, retry and symbol are compared for problems only; in the other cases their values in
    // the table are mere fillers.
    if (c.kind != K::problem) continue;
    EXPECT_EQ(content.titleKey, c.key) << c.what;
    EXPECT_EQ(content.message, c.message) << c.what;
    EXPECT_EQ(content.canRetry, c.canRetry) << c.what;
    EXPECT_EQ(content.symbol, c.symbol) << c.what;
  }
}

TEST(StatusContent, OverlayShowsTheSpinnerForEverySwitchWithoutFailure) {
  for (StatusPhase p : {StatusPhase::idle, StatusPhase::connecting, StatusPhase::connected,
                        StatusPhase::failed, StatusPhase::ended}) {
    StatusFacts facts = phase(p);
    // Switching counts as active in every phase, even failed and ended, as long as nothing has
    // failed explicitly and nothing is being prepared.
    facts.isSwitching = true;
    EXPECT_TRUE(isActive(facts));
    EXPECT_EQ(statusOverlay(facts), StatusOverlay::switchingSpinner) << int(p);
    facts.failure = MirrorScreenFailure{"x", false};
    EXPECT_FALSE(isActive(facts));
    EXPECT_EQ(statusOverlay(facts), StatusOverlay::statusView) << int(p);
    // Cleared first, so that preparing alone must account for the status view in the next check.
    facts.failure.reset();
    facts.isPreparing = true;
    EXPECT_EQ(statusOverlay(facts), StatusOverlay::statusView) << int(p);
  }
  // Without a switch, a connected screen shows its video with nothing over it.
  StatusFacts connected = phase(StatusPhase::connected);
  EXPECT_TRUE(showsVideo(connected));
  EXPECT_EQ(statusOverlay(connected), StatusOverlay::nothing);
  // Preparing takes the video away although the phase still says connected, so the phase alone
  // does not tell whether a picture may be shown.
  connected.isPreparing = true;
  EXPECT_FALSE(showsVideo(connected));
  EXPECT_FALSE(isActive(connected));
  EXPECT_EQ(statusOverlay(phase(StatusPhase::ended)), StatusOverlay::statusView);
}

}  // namespace
}  // namespace velmoria::screen
