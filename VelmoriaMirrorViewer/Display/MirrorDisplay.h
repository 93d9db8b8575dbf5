#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Dial/MirrorServiceLookup.h"
#include "VelmoriaMirror/Display/MirrorDisplayChoice.h"
#include "VelmoriaMirror/Display/MirrorDisplayChoices.h"
#include "VelmoriaMirror/Display/MirrorDisplayList.h"
#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirror/Keys/MirrorHeldKeys.h"
#include "VelmoriaMirror/Keys/MirrorModifier.h"
#include "VelmoriaMirror/Keys/MirrorModifierLatch.h"
#include "VelmoriaMirror/Keys/MirrorShortcut.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirror/Volume/MirrorVolumeMessage.h"
#include "VelmoriaMirror/Volume/MirrorVolumeState.h"
#include "VelmoriaMirror/Volume/MirrorVolumeSupport.h"
#include "VelmoriaMirrorViewer/Clipboard/MirrorViewerClipboardError.h"
#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayAttempt.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayControl.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayKeyboard.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayRole.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplaySelection.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplaySleep.h"
#include "VelmoriaMirrorViewer/Display/MirrorInputSurface.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/Store/MacStoreBinding.h"
#include "VelmoriaMirrorViewer/Store/MacStoreCallbacks.h"
#include "VelmoriaPlatform/App/MainTimers.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

namespace platform {
class MainQueue;
class SleepHold;
class SleepNotices;
}  // namespace platform
class MirrorDisplaySleepObservation;

// A viewer window's display controller: it owns the window's connection
// attempts (one viewer session at a time), the layer of each attempt and the
// window's input view, and it is what the viewer screen draws from (the
// observed fields below) and acts on (the actions).
//
// The controller keeps the pair shown and the store it reports to, and
// composes the parts that own the rest, each behind a link of its own: the
// attempts with their sessions, layers, screen deadline and outcome
// (MirrorDisplayAttempt), the display choice and its reconnection
// (MirrorDisplaySelection), role, control, volume and clipboard
// (MirrorDisplayControl), the keyboard path (MirrorDisplayKeyboard) and
// sleep and wake (MirrorDisplaySleep).
//
// Everything runs on the main thread (the installed MainQueue). Sessions,
// layers and timers reach the controller through main-thread work that
// holds it weakly and carries the identifier of its attempt; work of an
// earlier attempt does nothing. A display never reconnects by itself: only
// the user's actions and the wake after sleep start an attempt.
//
// Observed fields announce a change only when the value assigned differs;
// in-place changes (the latch, volumeID, pendingVolume, the pair's addresses
// or form) are always announced. Each field has its own change signal, and
// changes() tells of any of them.
class MirrorDisplay : public std::enable_shared_from_this<MirrorDisplay>,
                      private MirrorDisplayAttempt::Link,
                      private MirrorDisplayKeyboard::Link,
                      private MirrorDisplayControl::Link,
                      private MirrorDisplaySleep::Link,
                      private MirrorDisplaySelection::Link {
 public:
  using State = MirrorDisplayAttempt::State;
  using Role = MirrorDisplayRole;
  using InputMode = MirrorDisplayInputMode;
  static constexpr InputMode allInputModes[] = {InputMode::direct, InputMode::trackpad, InputMode::viewOnly};

  using ClipboardOutcome = MirrorDisplayControl::ClipboardOutcome;
  using ClipboardCompletion = MirrorDisplayControl::ClipboardCompletion;

  // What the controller is made with. Every service is used on the main
  // thread.
  struct Parameters {
    // The window's input view; required.
    std::shared_ptr<MirrorInputSurface> input;
    // The screen deadline runs on them; required.
    std::shared_ptr<platform::MainTimers> timers;
    // Where work from sessions, layers and sleep notices is posted; none:
    // MainQueue::current().
    std::shared_ptr<platform::MainQueue> mainQueue;
    // System sleep and wake; none: the display never hears of sleep.
    std::shared_ptr<platform::SleepNotices> sleepNotices;
    // Finds a pair's service for the pair dial; null: remembered addresses
    // only.
    MirrorServiceLookup::Factory lookup;
    // The delays, clocks and queues every session is made with (tests
    // shorten them); the route's own timeouts and grace are set from it.
    MirrorViewerSession::Settings sessionSettings;
    // Makes the session of each attempt; none: MirrorViewerSession::create.
    std::function<std::shared_ptr<MirrorAttemptSession>(MirrorViewerSession::Parameters parameters)>
        makeSession;
    // How long a connected attempt may wait for its picture.
    std::chrono::nanoseconds screenTimeout = std::chrono::seconds(10);
    // This computer's form byte (0 when unknown) and name, handed to every
    // session; see thisComputer().
    std::optional<std::uint8_t> formByte;
    std::optional<std::string> name;
  };

  // This computer's form byte (its form's raw value, or 0) and name, as
  // the application hands them in.
  static std::pair<std::optional<std::uint8_t>, std::optional<std::string>> thisComputer();

  static std::shared_ptr<MirrorDisplay> create(Parameters parameters);
  ~MirrorDisplay();
  MirrorDisplay(const MirrorDisplay&) = delete;
  MirrorDisplay& operator=(const MirrorDisplay&) = delete;

  // The window's input view, as the display was made with it.
  const std::shared_ptr<MirrorInputSurface>& input() const { return input_; }

  // ---- Observed fields -------------------------------------------------
  const ObservationRegistrar& changes() const { return registrar_; }

  const Observed<State>& state() const { return attempt_.state(); }
  const Observed<bool>& isTransportConnected() const { return attempt_.isTransportConnected(); }
  const Observed<bool>& didTimeOutWaitingForScreen() const { return attempt_.didTimeOutWaitingForScreen(); }
  const Observed<bool>& isMacBusy() const { return attempt_.isMacBusy(); }
  const Observed<bool>& isPairForgotten() const { return attempt_.isPairForgotten(); }
  // The last connection by invitation values failed because every address
  // of the invitation refused it: the host no longer listens for that
  // invitation, which has most likely expired.
  const Observed<bool>& isEveryAddressRefused() const { return attempt_.isEveryAddressRefused(); }
  const Observed<bool>& hasControl() const { return control_.hasControl(); }
  // Read afresh before every input event that is sent.
  const Observed<Role>& role() const { return control_.role(); }
  const Observed<std::optional<MirrorVolumeSupport>>& volumeSupport() const {
    return control_.volumeSupport();
  }
  const Observed<std::optional<MirrorVolumeState>>& volumeState() const { return control_.volumeState(); }
  const Observed<bool>& inputRevocationNotice() const { return control_.inputRevocationNotice(); }
  const Observed<bool>& volumeFailed() const { return control_.volumeFailed(); }
  const Observed<bool>& pairingMissed() const { return attempt_.pairingMissed(); }
  const Observed<std::uint32_t>& volumeID() const { return control_.volumeID(); }
  const Observed<std::set<std::uint32_t>>& pendingVolume() const { return control_.pendingVolume(); }
  const Observed<std::optional<MirrorDisplayList>>& displays() const { return selection_.displays(); }
  const Observed<std::optional<MirrorDisplayChoice>>& switching() const { return selection_.switching(); }
  const Observed<std::optional<MirrorDevicePair>>& pair() const { return pair_; }
  const Observed<MirrorQuality>& quality() const { return selection_.quality(); }
  const Observed<InputMode>& mode() const { return control_.mode(); }
  const Observed<std::optional<ViewerClipboardSession::HostCapability>>& clipboardCapability() const {
    return control_.clipboardCapability();
  }
  const Observed<bool>& isKeyboardActive() const { return isKeyboardActive_; }
  const Observed<bool>& hasHardwareKeyboard() const { return keyboard_.hasHardwareKeyboard(); }
  const Observed<bool>& hasPointerDevice() const { return hasPointerDevice_; }
  const Observed<MirrorContentSize>& screenSize() const { return attempt_.screenSize(); }
  const Observed<bool>& isZoomed() const { return isZoomed_; }
  const Observed<bool>& screenReady() const { return attempt_.screenReady(); }
  const Observed<MirrorModifierLatch>& latch() const { return keyboard_.latch(); }

  // The viewer screen's alerts put these back to false when dismissed.
  void setInputRevocationNotice(bool value) { control_.setInputRevocationNotice(value); }
  void setVolumeFailed(bool value) { control_.setVolumeFailed(value); }
  void setPairingMissed(bool value) { attempt_.setPairingMissed(value); }

  // ---- Derived ----------------------------------------------------------
  bool hostLacksInputSupport() const { return control_.hostLacksInputSupport(); }
  bool canPerformVolume(MirrorVolumeAction action) const { return control_.canPerformVolume(action); }
  std::optional<MirrorDisplayChoice> activeChoice() const { return selection_.activeChoice(); }
  bool canSwitchDisplays() const { return selection_.canSwitchDisplays(); }
  bool canShowAll() const { return selection_.canShowAll(); }
  bool canUseClipboard() const { return control_.canUseClipboard(); }
  bool isClipboardRevoked() const { return control_.isClipboardRevoked(); }

  // ---- Connecting and closing ---------------------------------------------
  // By an invitation's values; `pairing` asks the host to pair as that kind
  // (the application passes mac), none only watches.
  void connect(const MirrorSessionValues& values, std::optional<MirrorDeviceKind> pairing,
               MirrorQuality quality);
  // To a stored pair, asking for `choice` (remembered for the pair) at
  // `quality`.
  void connect(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice, MirrorQuality quality);
  // To a stored pair with the choice remembered for it.
  void connect(const MirrorDevicePair& pair);
  // To a stored pair with the display choice and quality its store keeps.
  void connect(const MirrorDevicePair& pair, const MacStore& store);
  // The viewer screen goes away: no resume after wake, everything torn down.
  void closeFromScreen();
  // Tells the host to forget the pair (when the session is proven) and tears
  // everything down.
  void forgetPair();

  // ---- Display choice and quality (each reconnects a shown pair) -----------
  void chooseQuality(MirrorQuality quality) { selection_.chooseQuality(quality); }
  // A display the host listed; others are ignored.
  void chooseDisplay(std::uint32_t id) { selection_.chooseDisplay(id); }
  void chooseDisplay(const MirrorDisplayChoice& choice) { selection_.chooseDisplay(choice); }
  void showAllDisplays() { selection_.showAllDisplays(); }

  // ---- Control, volume, mode, clipboard -------------------------------------
  void takeControl() { control_.takeControl(); }
  void adjustVolume(MirrorVolumeAction action) { control_.adjustVolume(action); }
  // The only way the mode changes; trackpad is taken as direct.
  void setMode(InputMode mode) { control_.setMode(mode); }
  // Pushes `value` to the host, or pulls the host's clipboard when none;
  // `completion` runs once on the main thread, unless cancelled.
  void exchangeClipboard(std::optional<MirrorClipboardValue> value, ClipboardCompletion completion) {
    control_.exchangeClipboard(std::move(value), std::move(completion));
  }
  // Aborts the exchange in flight; its completion is never called.
  void cancelClipboard() { control_.cancelClipboard(); }

  // ---- Keyboard path (the input view and the viewer screen) ---------------
  // Hands one event to the current session; dropped between attempts.
  // Callers check role() first.
  void transmit(const MirrorInputEvent& event) { attempt_.transmit(event); }
  // Key codes pressed on the host and not yet released; the input view
  // keeps them.
  MirrorHeldKeys& heldKeys() { return keyboard_.heldKeys(); }
  const MirrorHeldKeys& heldKeys() const { return keyboard_.heldKeys(); }
  // The caps-lock state last sent to the host; the input view flips it on
  // each new caps-lock press.
  bool macCapsLock() const { return keyboard_.macCapsLock(); }
  void setMacCapsLock(bool value) { keyboard_.setMacCapsLock(value); }
  // One newly pressed or released key code, in the control role.
  void sendKey(std::uint16_t code, bool down) { keyboard_.sendKey(code, down); }
  // The shortcut a key press stands for under Control-Shift-Command, if any.
  std::optional<MirrorShortcut> substituteStrokes(std::uint16_t code) const {
    return keyboard_.substituteStrokes(code);
  }
  // A named shortcut from the viewer screen's menu.
  void send(const MirrorShortcut& shortcut) { keyboard_.send(shortcut); }
  void toggleLatch(MirrorModifier modifier) { keyboard_.toggleLatch(modifier); }
  void tapKey(std::uint16_t code) { keyboard_.tapKey(code); }
  void releaseLatch() { keyboard_.releaseLatch(); }
  void releaseHeldKeys() { keyboard_.releaseHeldKeys(); }

  // ---- Store binding ----------------------------------------------------
  // While bound, a finished pairing is saved into the store, and reported
  // addresses, form, display choice and quality go into its record.
  void bindStore(const MacStoreBinding& binding);
  // Bound to callbacks of the caller's own making instead of a store's.
  void bindStore(MacStoreCallbacks callbacks);
  void unbindStore();

  // ---- Sleep and wake -------------------------------------------------------
  // The machine is about to sleep: a shown pair's connection is closed and
  // remembered; `hold` (may be none) is released once the close settled.
  void willSleep(std::shared_ptr<platform::SleepHold> hold = nullptr) { sleep_.willSleep(std::move(hold)); }
  // The machine woke: the remembered connection is made again, unless
  // another window shows that computer already.
  void didWake() { sleep_.didWake(); }

  // For tests and the wake step: whether this display has an attempt, is not
  // closing for sleep, and shows the pair `id`.
  bool isShowingPair(ByteView id) const;

 private:
  explicit MirrorDisplay(Parameters parameters);

  // Creation and connecting (MirrorDisplay.cpp, MirrorDisplay+Connect.cpp).
  void prepare();
  void dialPair(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice, bool switching);
  // What every session of the attempt `id` is made with, and the reports
  // the controller hears of it; the attempt adds its own.
  MirrorViewerSession::Parameters sessionParameters(std::uint64_t id);
  void formReported(MirrorMacForm form);
  void paired(MirrorDevicePair record);
  void addressesReported(const Bytes& dialled, MirrorMacAddresses addresses);

  // The links of the parts (MirrorDisplay+Links.cpp and inline).
  std::weak_ptr<const void> lifetime() const override { return weak_from_this(); }
  void attemptBegan() override;
  void attemptEnding() override;
  void attemptStopped() override { selection_.switchEnded(); }
  void pictureDropped() override;
  void attemptFinishing(bool checkDisplays) override;
  void pictureShown(const std::function<void()>& hostLayer) override { selection_.pictureShown(hostLayer); }
  void reevaluateRole() override { control_.updateRole(); }
  bool isMachineAsleep() const override { return sleep_.inBackground(); }

  const std::optional<MirrorDevicePair>& pairShown() const override { return *pair_; }
  void reconnect(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice) override {
    dialPair(pair, choice, true);
  }
  const MacStoreCallbacks& choiceStore() const override { return storeCallbacks_; }

  Role roleForInput() const override { return *control_.role(); }
  bool allowsVolume(MirrorVolumeAction action) const override { return canPerformVolume(action); }
  void adjustVolumeByKey(MirrorVolumeAction action) override { adjustVolume(action); }
  void transmitInput(const MirrorInputEvent& event) override { transmit(event); }
  bool isPictureConnected() const override { return *attempt_.state() == State::connected; }
  MirrorAttemptSession* currentSession() const override { return attempt_.session(); }
  std::optional<Bytes> shownPairID() const override;
  void releaseInput() override;
  void releaseLatchedModifiers() override { keyboard_.releaseLatch(); }
  void roleApplied(Role role) override { input_->setRole(role); }
  MainHop mainHop() override;

  std::optional<std::uint64_t> currentAttempt() const override { return attempt_.current(); }
  std::optional<MirrorDevicePair> pairToResume() const override;
  MirrorDisplayChoice choiceToResume() const override;
  bool closeForSleep(std::function<void(bool closed)> settled) override;
  void tearDownForSleep() override { attempt_.end(false); }
  void stopScreenDeadline() override { attempt_.stopScreenDeadline(); }
  void reevaluateScreen() override { attempt_.evaluateScreen(); }
  bool isShownElsewhere(const Bytes& id) const override;
  void resume(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice) override {
    dialPair(pair, choice, false);
  }
  void endForShownElsewhere() override { attempt_.markEnded(); }

  const Parameters parameters_;
  const std::shared_ptr<MirrorInputSurface> input_;
  const std::shared_ptr<platform::MainQueue> mainQueue_;
  ObservationRegistrar registrar_;

  Observed<std::optional<MirrorDevicePair>> pair_{registrar_, std::nullopt};
  Observed<bool> isKeyboardActive_{registrar_, false};
  Observed<bool> hasPointerDevice_{registrar_, false};
  Observed<bool> isZoomed_{registrar_, false};
  // The bound store's; empty while unbound.
  MacStoreCallbacks storeCallbacks_;
  std::unique_ptr<MirrorDisplaySleepObservation> sleepObservation_;
  MirrorDisplayKeyboard keyboard_{registrar_, *this};
  MirrorDisplayControl control_{registrar_, *this};
  MirrorDisplaySleep sleep_{*this};
  MirrorDisplaySelection selection_{registrar_, *this};
  // Last, so that it goes first: its session and layer stop before the
  // other parts go.
  MirrorDisplayAttempt attempt_;
};

}  // namespace velmoria
