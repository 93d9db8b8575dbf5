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
#include "VelmoriaMirrorViewer/Display/MirrorDisplayRole.h"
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
class MirrorDisplayReadinessObservation;

// A viewer window's display controller: it owns the window's connection
// attempts (one viewer session at a time), the layer of each attempt and the
// window's input view, and it is what the viewer screen draws from (the
// observed fields below) and acts on (the actions).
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
class MirrorDisplay : public std::enable_shared_from_this<MirrorDisplay> {
 public:
  enum class State : std::uint8_t { idle, connecting, connected, failed, ended };
  using Role = MirrorDisplayRole;
  enum class InputMode : std::uint8_t { direct, trackpad, viewOnly };
  static constexpr InputMode allInputModes[] = {InputMode::direct, InputMode::trackpad, InputMode::viewOnly};

  using ClipboardOutcome = ViewerClipboardSession::Outcome;
  using ClipboardCompletion = std::function<void(ClipboardOutcome outcome)>;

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

  const Observed<State>& state() const { return state_; }
  const Observed<bool>& isTransportConnected() const { return isTransportConnected_; }
  const Observed<bool>& didTimeOutWaitingForScreen() const { return didTimeOutWaitingForScreen_; }
  const Observed<bool>& isMacBusy() const { return isMacBusy_; }
  const Observed<bool>& isPairForgotten() const { return isPairForgotten_; }
  // The last connection by invitation values failed because every address
  // of the invitation refused it: the host no longer listens for that
  // invitation, which has most likely expired.
  const Observed<bool>& isEveryAddressRefused() const { return isEveryAddressRefused_; }
  const Observed<bool>& hasControl() const { return hasControl_; }
  // Read afresh before every input event that is sent.
  const Observed<Role>& role() const { return role_; }
  const Observed<std::optional<MirrorVolumeSupport>>& volumeSupport() const { return volumeSupport_; }
  const Observed<std::optional<MirrorVolumeState>>& volumeState() const { return volumeState_; }
  const Observed<bool>& inputRevocationNotice() const { return inputRevocationNotice_; }
  const Observed<bool>& volumeFailed() const { return volumeFailed_; }
  const Observed<bool>& pairingMissed() const { return pairingMissed_; }
  const Observed<std::uint32_t>& volumeID() const { return volumeID_; }
  const Observed<std::set<std::uint32_t>>& pendingVolume() const { return pendingVolume_; }
  const Observed<std::optional<MirrorDisplayList>>& displays() const { return displays_; }
  const Observed<std::optional<MirrorDisplayChoice>>& switching() const { return switching_; }
  const Observed<std::optional<MirrorDevicePair>>& pair() const { return pair_; }
  const Observed<MirrorQuality>& quality() const { return quality_; }
  const Observed<InputMode>& mode() const { return mode_; }
  const Observed<std::optional<ViewerClipboardSession::HostCapability>>& clipboardCapability() const {
    return clipboardCapability_;
  }
  const Observed<bool>& isKeyboardActive() const { return isKeyboardActive_; }
  const Observed<bool>& hasHardwareKeyboard() const { return hasHardwareKeyboard_; }
  const Observed<bool>& hasPointerDevice() const { return hasPointerDevice_; }
  const Observed<MirrorContentSize>& screenSize() const { return screenSize_; }
  const Observed<bool>& isZoomed() const { return isZoomed_; }
  const Observed<bool>& screenReady() const { return screenReady_; }
  const Observed<MirrorModifierLatch>& latch() const { return latch_; }

  // The viewer screen's alerts put these back to false when dismissed.
  void setInputRevocationNotice(bool value) { inputRevocationNotice_.set(value); }
  void setVolumeFailed(bool value) { volumeFailed_.set(value); }
  void setPairingMissed(bool value) { pairingMissed_.set(value); }

  // ---- Derived ----------------------------------------------------------
  bool hostLacksInputSupport() const;
  bool canPerformVolume(MirrorVolumeAction action) const;
  std::optional<MirrorDisplayChoice> activeChoice() const;
  bool canSwitchDisplays() const;
  bool canShowAll() const;
  bool canUseClipboard() const;
  bool isClipboardRevoked() const;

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
  void chooseQuality(MirrorQuality quality);
  // A display the host listed; others are ignored.
  void chooseDisplay(std::uint32_t id);
  void chooseDisplay(const MirrorDisplayChoice& choice);
  void showAllDisplays();

  // ---- Control, volume, mode, clipboard -------------------------------------
  void takeControl();
  void adjustVolume(MirrorVolumeAction action);
  // The only way the mode changes; trackpad is taken as direct.
  void setMode(InputMode mode);
  // Pushes `value` to the host, or pulls the host's clipboard when none;
  // `completion` runs once on the main thread, unless cancelled.
  void exchangeClipboard(std::optional<MirrorClipboardValue> value, ClipboardCompletion completion);
  // Aborts the exchange in flight; its completion is never called.
  void cancelClipboard();

  // ---- Keyboard path (the input view and the viewer screen) ---------------
  // Hands one event to the current session; dropped between attempts.
  // Callers check role() first.
  void transmit(const MirrorInputEvent& event);
  // Key codes pressed on the host and not yet released; the input view
  // keeps them.
  MirrorHeldKeys& heldKeys() { return heldKeys_; }
  const MirrorHeldKeys& heldKeys() const { return heldKeys_; }
  // The caps-lock state last sent to the host; the input view flips it on
  // each new caps-lock press.
  bool macCapsLock() const { return macCapsLock_; }
  void setMacCapsLock(bool value) { macCapsLock_ = value; }
  // One newly pressed or released key code, in the control role.
  void sendKey(std::uint16_t code, bool down);
  // The shortcut a key press stands for under Control-Shift-Command, if any.
  std::optional<MirrorShortcut> substituteStrokes(std::uint16_t code) const;
  // A named shortcut from the viewer screen's menu.
  void send(const MirrorShortcut& shortcut);
  void toggleLatch(MirrorModifier modifier);
  void tapKey(std::uint16_t code);
  void releaseLatch();
  void releaseHeldKeys();

  // ---- Store binding ----------------------------------------------------
  // While bound, a finished pairing is saved into the store, and reported
  // addresses, form, display choice and quality go into its record.
  void bindStore(const MacStoreBinding& binding);
  void unbindStore();
  // The store's callbacks; readable and replaceable from outside.
  MacStoreCallbacks storeCallbacks;

  // ---- Sleep and wake -------------------------------------------------------
  // The machine is about to sleep: a shown pair's connection is closed and
  // remembered; `hold` (may be none) is released once the close settled.
  void willSleep(std::shared_ptr<platform::SleepHold> hold = nullptr);
  // The machine woke: the remembered connection is made again, unless
  // another window shows that computer already.
  void didWake();

  // For tests and the wake step: whether this display has an attempt, is not
  // closing for sleep, and shows the pair `id`.
  bool isShowingPair(ByteView id) const;
  // Settled closes for sleep so far.
  std::int64_t backgroundSettled() const { return backgroundSettled_; }

  // Reaches the controller's internals from tests only.
  struct TestAccess;

 private:
  explicit MirrorDisplay(Parameters parameters);

  // Lifecycle (MirrorDisplay+Lifecycle.cpp).
  void prepare();
  void dialPair(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice, bool switching);
  std::uint64_t beginSession(bool keepLayer);
  void wireSession(const std::shared_ptr<MirrorViewerSession>& session, std::uint64_t id);
  void evaluateScreen();
  void startScreenDeadline();
  // Ends the attempt `id`, if it is still the current one, in `finalState`.
  // `reason`, when given, is the flag that says why (busy, forgotten): it is
  // raised before the state changes, so that whoever watches the state
  // reads both.
  void finish(std::optional<std::uint64_t> id, State finalState, bool timedOut, bool checkDisplays,
              Observed<bool>* reason = nullptr);
  void teardown(bool keepLayer);
  void releaseInput();
  void readinessChanged(bool ready);
  void contentSizeChanged(MirrorContentSize size);
  void formReported(MirrorMacForm form);
  void paired(MirrorDevicePair record);
  void addressesReported(const Bytes& dialled, MirrorMacAddresses addresses);
  MirrorViewerSession::Settings sessionSettings() const;
  // Posts `work` to the main queue, to run only while the display lives and
  // the attempt `id` is still the current one.
  using OnMain = std::function<void(std::function<void(MirrorDisplay&)> work)>;
  OnMain onMain(std::optional<std::uint64_t> id);

  // Choice (MirrorDisplay+Choice.cpp).
  void applyDisplays(const MirrorDisplayList& list);
  void firstFrame();
  void reportDroppedAll(bool cleared);

  // Role, control, volume, clipboard (MirrorDisplay+Actions.cpp).
  void updateRole();
  void modeChanged(InputMode old);
  void applyRole(Role role);
  void applyControl(bool granted);
  void applyVolumeMessage(const MirrorVolumeMessage& message);
  void applyClipboardCapability(ViewerClipboardSession::HostCapability capability);
  void clipboardCompleted(std::uint64_t id, ClipboardOutcome outcome);

  // Keyboard (MirrorDisplay+Keyboard.cpp).
  void sendEvent(const MirrorInputEvent& event);
  void sendUnlessHeld(const MirrorInputEvent& event);

  // Sleep (MirrorDisplay+Sleep.cpp).
  void backgroundClosed(bool closed, std::uint64_t id, MirrorDevicePair pair, MirrorDisplayChoice choice);

  const Parameters parameters_;
  const std::shared_ptr<MirrorInputSurface> input_;
  const std::shared_ptr<platform::MainQueue> mainQueue_;
  ObservationRegistrar registrar_;

  Observed<State> state_{registrar_, State::idle};
  Observed<bool> isTransportConnected_{registrar_, false};
  Observed<bool> didTimeOutWaitingForScreen_{registrar_, false};
  Observed<bool> isMacBusy_{registrar_, false};
  Observed<bool> isEveryAddressRefused_{registrar_, false};
  // Set by the session's report just before its race ends without a channel.
  bool raceRefusedEverywhere_ = false;
  Observed<bool> isPairForgotten_{registrar_, false};
  Observed<bool> hasControl_{registrar_, true};
  Observed<Role> role_{registrar_, Role::view};
  Observed<std::optional<MirrorVolumeSupport>> volumeSupport_{registrar_, std::nullopt};
  Observed<std::optional<MirrorVolumeState>> volumeState_{registrar_, std::nullopt};
  Observed<bool> inputRevocationNotice_{registrar_, false};
  Observed<bool> volumeFailed_{registrar_, false};
  Observed<bool> pairingMissed_{registrar_, false};
  Observed<std::uint32_t> volumeID_{registrar_, 0};
  Observed<std::set<std::uint32_t>> pendingVolume_{registrar_, {}};
  std::optional<Bytes> viewingPair_;
  Observed<std::optional<MirrorDisplayList>> displays_{registrar_, std::nullopt};
  Observed<std::optional<MirrorDisplayChoice>> switching_{registrar_, std::nullopt};
  Observed<std::optional<MirrorDevicePair>> pair_{registrar_, std::nullopt};
  MirrorDisplayChoices choices_;
  bool sawFrame_ = false;
  bool receivedDisplays_ = false;
  Observed<MirrorQuality> quality_{registrar_, MirrorQuality::standard};
  Observed<InputMode> mode_{registrar_, InputMode::direct};
  Observed<std::optional<ViewerClipboardSession::HostCapability>> clipboardCapability_{registrar_,
                                                                                       std::nullopt};
  struct ClipboardOperation {
    std::uint64_t id = 0;
    ClipboardCompletion complete;
  };
  std::optional<ClipboardOperation> clipboardOperation_;
  std::uint64_t nextClipboardID_ = 1;
  Observed<bool> isKeyboardActive_{registrar_, false};
  Observed<bool> hasHardwareKeyboard_{registrar_, false};
  Observed<bool> hasPointerDevice_{registrar_, false};
  Observed<MirrorContentSize> screenSize_{registrar_, {}};
  Observed<bool> isZoomed_{registrar_, false};
  std::shared_ptr<MirrorPresentationSink> layer_;
  std::unique_ptr<MirrorDisplaySleepObservation> sleepObservation_;
  // Hands one event to the current session; none between attempts.
  std::function<void(const MirrorInputEvent& event)> transmit_;
  std::shared_ptr<MirrorViewerSession> session_;
  // Attempt identifiers: a counter in place of a random one, never reused.
  std::optional<std::uint64_t> sessionID_;
  std::uint64_t nextSessionID_ = 1;
  std::unique_ptr<MirrorDisplayReadinessObservation> readinessObservation_;
  std::set<std::uint16_t> substituted_;
  // Volume keys whose press was swallowed: their release is swallowed too.
  std::set<std::uint16_t> swallowedVolumeKeys_;
  MirrorHeldKeys heldKeys_;
  bool macCapsLock_ = false;
  std::unique_ptr<platform::MainTimer> screenDeadline_;
  Observed<bool> screenReady_{registrar_, false};
  struct Resume {
    MirrorDevicePair pair;
    MirrorDisplayChoice choice;
  };
  std::optional<Resume> resume_;
  bool inBackground_ = false;
  bool closingForBackground_ = false;
  std::int64_t backgroundSettled_ = 0;
  std::shared_ptr<platform::SleepHold> sleepHold_;
  Observed<MirrorModifierLatch> latch_{registrar_, {}};
};

}  // namespace velmoria
