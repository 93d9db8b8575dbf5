#pragma once

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"
#include "VelmoriaMirrorHost/Pairs/MacPairRecord.h"
#include "VelmoriaMirrorHost/Pairs/MacPairStore.h"
#include "VelmoriaMirrorHost/Pairs/MacPairs.h"
#include "VelmoriaMirrorHost/Permissions/MirrorInputTrust.h"
#include "VelmoriaMirrorHost/Permissions/MirrorPermissions.h"
#include "VelmoriaPermissions/PermissionGuide.h"
#include "VelmoriaPlatform/Power/PowerAssertion.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaRemote/ApplicationObserver.h"
#include "VelmoriaRemote/Models/HostModelController.h"
#include "VelmoriaRemote/Models/HostModelPhase.h"
#include "VelmoriaRemote/Models/SleepBlocker.h"

namespace velmoria::platform {
class Defaults;
class MainQueue;
}  // namespace velmoria::platform

namespace velmoria {

// The application's model of the host side: whether this computer is
// shared ("remote.enabled"), the phase sharing is in, the two permissions,
// the connected viewers, the add-device flow that opens one invitation at a
// time, and keeping the computer awake while sharing ("remote.keepAwake").
// It owns the host controller and the paired-device list and turns the
// controller's reports into the fields the windows and the menu show.
//
// Main thread only: every call, every callback and the model's tasks (posted
// to the main queue, each holding the model) run there. A counter,
// request(), moves on whenever sharing is switched or an invitation is
// opened or cancelled; an invitation's late answer finds it moved and
// changes nothing.
//
// Observed fields announce each change through their callback (phase,
// hasControlPermission, controlOffered, sessionAllowsInput, connections,
// isCaptureStuck, isOn, keepAwake); storing an equal value announces nothing.
class HostModel : public std::enable_shared_from_this<HostModel> {
 public:
  using ChangeSignal = ObservationRegistrar;
  using Phase = HostModelPhase;
  using Connection = HostModelController::Connection;

  // The request id of every invitation the model opens.
  static constexpr const char* addDeviceRequest = "add-device";
  // The scheme of invitation links: the application's identifier.
  static constexpr std::string_view linkScheme = "com.velmoria.remote";
  static constexpr const char* enabledKey = "remote.enabled";
  static constexpr const char* keepAwakeKey = "remote.keepAwake";
  // The desktop portal's restore token of the screens shared last (Wayland).
  static constexpr const char* portalTokenKey = "remote.portalRestoreToken";
  // The prefix of the paired-device list's own settings.
  static constexpr const char* pairsPrefix = "remote.";

  struct Services {
    std::shared_ptr<HostModelController> controller;
    // Where the model's tasks run.
    std::shared_ptr<platform::MainQueue> main;
    // Where the paired-device list's keychain work runs.
    std::shared_ptr<PairKeychainQueue> keychain;
    // The permission checks (HostServices::permissions()); none prompts.
    MirrorPermissions permissions{{}};
    // Where the input-trust watch reads and publishes.
    MirrorInputTrust::Scheduling trustScheduling;
    // This computer's name as offered to viewers (localHostName()).
    std::optional<std::string> hostName;
    // Where keep-awake asks logind and the screen saver.
    platform::PowerAssertion::Options power;
    // What the permission guide runs on, once it is made.
    PermissionGuide::Services guide;
  };

  // Sets the model up as the application starts: installs the controller's
  // identity and callbacks, observes the application's activation and end,
  // reads both settings and switches sharing on when it was on (else only
  // hands the stored devices to the controller).
  static std::shared_ptr<HostModel> create(std::shared_ptr<platform::Defaults> defaults, MacPairStore store,
                                           Services services);
  ~HostModel();
  HostModel(const HostModel&) = delete;
  HostModel& operator=(const HostModel&) = delete;

  // Observed fields.
  const Phase& phase() const { return *phase_; }
  bool hasControlPermission() const { return *hasControlPermission_; }
  const std::optional<bool>& sessionAllowsInput() const { return *sessionAllowsInput_; }
  const std::vector<Connection>& connections() const { return *connections_; }
  bool isCaptureStuck() const { return *isCaptureStuck_; }
  bool isOn() const { return *isOn_; }
  bool keepAwake() const { return *keepAwake_; }
  // Keep awake is wanted while sharing, and no power service took the
  // assertion: this computer may sleep all the same.
  bool cannotKeepAwake() const { return *cannotKeepAwake_; }

  // Each field's change signal; any number of views subscribe() and keep
  // the subscription as long as they listen.
  const ChangeSignal onPhaseChange;
  const ChangeSignal onHasControlPermissionChange;
  const ChangeSignal onControlOfferedChange;
  const ChangeSignal onSessionAllowsInputChange;
  const ChangeSignal onConnectionsChange;
  const ChangeSignal onIsCaptureStuckChange;
  const ChangeSignal onIsOnChange;
  const ChangeSignal onKeepAwakeChange;
  const ChangeSignal onCannotKeepAwakeChange;

  // Whether this desktop can let viewers control it at all (a Wayland
  // desktop whose portal has no remote desktop cannot): read with the
  // permissions, also once the desktop's question was answered.
  bool controlOffered() const { return *controlOffered_; }

  // Not observed: read when needed.
  bool hasScreenRecording() const { return hasScreenRecording_; }
  // Whether the screen is shared through the desktop's own question.
  bool asksDesktopToShare() const { return services_.permissions.asksForScreenCapture(); }
  std::uint64_t request() const { return request_; }
  bool isAdding() const { return adding_; }
  std::size_t waitingFrom() const { return waitingFrom_; }
  // Observable themselves.
  MirrorInputTrust& trust() const { return *trust_; }
  MacPairs& pairs() const { return *pairs_; }
  // Whether the keyring is asking the user to unlock it, announced there.
  const PairKeychainQueue& keychain() const { return *services_.keychain; }
  HostModelController& controller() const { return *controller_; }
  const std::shared_ptr<PermissionGuide>& guide() const { return guide_; }
  const SleepBlocker& sleepBlocker() const { return sleepBlocker_; }

  // Sharing on or off; the same value again does nothing. The setting is
  // written first.
  void setOn(bool value);
  // Keep awake while sharing; the setting is written on every call.
  void setKeepAwake(bool value);

  // Brings the phase in line while sharing is on: `loading` until the
  // stored devices have been read.
  void start();
  // Hands the stored devices to the controller once they are read: true
  // when they have been; otherwise starts reading them (the model moves on
  // when they arrive, to `failed` when they cannot be read) and answers
  // false.
  bool applyPairs();
  // Reads both permissions again and starts again (the retry button).
  void restart();
  // On activation and on the guide's report.
  void refreshPermissions();

  // The add-device button: opens an invitation while sharing is on, the
  // devices are loaded and no capture is stuck.
  void addDevice();
  // Opens one invitation.
  void beginAdding();
  // The add-device sheet closed.
  void cancelAdding();

  void disconnectAll();
  void disconnect(const Connection& connection);
  // The connection of that paired device; none for a connection without pair.
  std::optional<Connection> connection(const MacPairRecord& record) const;

  void showPermissionGuide(PermissionGuide::Pane pane, std::optional<QRect> source);

  // The controller's change report.
  void controllerChanged();

 private:
  // Takes or gives back the sleep assertion as keep awake and sharing say.
  void updateSleepBlocker();
  HostModel(std::shared_ptr<platform::Defaults> defaults, MacPairStore store, Services services);
  void setUp();
  // The stored devices were read, or could not be.
  void pairsRead(bool loaded);
  void installControllerCallbacks();
  void observeApplication();

  void openLinkTask(std::uint64_t generation);
  void showLink(std::uint64_t generation, const MirrorSessionValues& values);
  void startFailed(std::uint64_t generation, const HostModelController::StartError& error);
  // Runs `task` on the main queue with the model held.
  void post(std::function<void(HostModel&)> task);

  // Each observed field announces to its own change signal.
  Observed<Phase> phase_{onPhaseChange, Phase::off()};
  bool hasScreenRecording_ = false;
  Observed<bool> hasControlPermission_;
  Observed<bool> controlOffered_;
  Observed<std::optional<bool>> sessionAllowsInput_{onSessionAllowsInputChange, std::nullopt};
  Observed<std::vector<Connection>> connections_{onConnectionsChange, {}};
  Observed<bool> isCaptureStuck_{onIsCaptureStuckChange, false};
  std::shared_ptr<MirrorInputTrust> trust_;
  const std::shared_ptr<HostModelController> controller_;
  const std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<MacPairs> pairs_;
  bool pairsHandedOver_ = false;
  std::uint64_t request_ = 0;
  bool adding_ = false;
  std::size_t waitingFrom_ = 0;
  ApplicationObserver activation_;
  std::shared_ptr<PermissionGuide> guide_;
  Observed<bool> isOn_{onIsOnChange, false};
  Observed<bool> keepAwake_{onKeepAwakeChange, false};
  Observed<bool> cannotKeepAwake_{onCannotKeepAwakeChange, false};
  SleepBlocker sleepBlocker_;
  ApplicationObserver termination_;

  const Services services_;
};

}  // namespace velmoria
