/*
 * Takes sharing from the stored setting to an enabled controller and keeps it in step with the
 * permissions, the paired devices and keep-awake. Switching on runs through start() to
 * applyPairs(); the phase stays at loading until the devices are read, then pairsRead() hands them
 * over and calls start() again, so the controller gets its devices before it is enabled.
 * Permission changes enter through refreshPermissions(), which may restart sharing or the open
 * invitation. Callbacks held elsewhere refer to the model weakly, while tasks given to post() keep
 * it alive until they have run.
 */
#include "VelmoriaRemote/Models/HostModel.h"

#include <chrono>
#include <utility>

#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaRemote/Models/HostModelRules.h"

namespace velmoria {

std::shared_ptr<HostModel> HostModel::create(std::shared_ptr<platform::Defaults> defaults, MacPairStore store,
                                             Services services) {
  std::shared_ptr<HostModel> model(new HostModel(std::move(defaults), std::move(store), std::move(services)));
  // Set up only once a shared_ptr owns the model: in the constructor weak_from_this() would still
  // be empty, and the callbacks would never reach the model.
  model->setUp();
  return model;
}

// Members are initialised in the order the class declares them, which matters here: defaults_
// copies the pointer before pairs_ moves it away, and services_, declared last, takes `services`
// after the others have read from it.
HostModel::HostModel(std::shared_ptr<platform::Defaults> defaults, MacPairStore store, Services services)
    : hasScreenRecording_(services.permissions.screenCaptureAllowed()),
      hasControlPermission_(onHasControlPermissionChange, services.permissions.inputPostingAllowed()),
      controlOffered_(onControlOfferedChange, services.permissions.inputPostingOffered()),
      controller_(services.controller),
      defaults_(defaults),
      pairs_(MacPairs::create(std::move(store), services.keychain, std::move(defaults), pairsPrefix)),
      sleepBlocker_(services.power),
      services_(std::move(services)) {
  const MirrorPermissions permissions = services_.permissions;
  trust_ = MirrorInputTrust::create(
      std::chrono::seconds(1), [permissions] { return permissions.accessibilityTrusted(); },
      services_.trustScheduling);
}

HostModel::~HostModel() = default;

void HostModel::setUp() {
  controller_->setIdentity(
      {.name = services_.hostName, .macID = pairs_->macID(), .pairPort = pairs_->pairPort()});
  installControllerCallbacks();
  observeApplication();

  // Set before sharing is switched on, because setOn() ends in updateSleepBlocker(), which needs
  // both settings. A setting that was never stored counts as false.
  keepAwake_.set(defaults_->boolValue(keepAwakeKey).value_or(false));
  if (defaults_->boolValue(enabledKey).value_or(false)) {
    setOn(true);
  } else {
    applyPairs();
  }
}

void HostModel::installControllerCallbacks() {
  // The pairing reports reach the paired-device list whatever becomes of the
  // model; the change report only while the model lives.
  const std::shared_ptr<MacPairs> pairs = pairs_;
  const std::shared_ptr<platform::MainQueue> main = services_.main;
  // The model holds the controller and the controller holds these callbacks, so a strong pointer
  // here would be a cycle.
  const std::weak_ptr<HostModel> weak = weak_from_this();
  controller_->setCallbacks({
      .onChange =
          [weak] {
            if (const auto model = weak.lock()) model->controllerChanged();
          },
      .onPaired =
          [pairs, main](const MirrorPairedDevice& device, HostModelController::PairedReply reply) {
            // Answered once the keychain has stored the device, or refused.
            main->post(
                [pairs, device, reply = std::move(reply)] { pairs->add(device, std::nullopt, reply); });
          },
      .onPairCancelled = [pairs](const Bytes& pair) { pairs->remove(pair); },
      .onUnpaired = [pairs](const Bytes& pair) { pairs->remove(pair); },
      .onPairPortChanged = [pairs](std::uint16_t port) { pairs->setPairPort(port); },
      .onPairForm = [pairs](const Bytes& pair, MirrorMacForm form) { pairs->setForm(form, pair); },
      .onPairName = [pairs](const Bytes& pair, const std::string& name) { pairs->setName(name, pair); },
  });
}

void HostModel::observeApplication() {
  const std::weak_ptr<HostModel> weak = weak_from_this();
  activation_ = ApplicationObserver::becameActive([weak] {
    if (const auto model = weak.lock()) model->refreshPermissions();
  });
  // Gives back the sleep assertion at the end of the application without touching the stored
  // keep-awake setting.
  termination_ = ApplicationObserver::willTerminate([weak] {
    if (const auto model = weak.lock()) model->sleepBlocker_.update(false);
  });
}

void HostModel::setOn(bool value) {
  if (value == isOn()) return;
  // The setting is stored before anyone hears of the change.
  isOn_.modify([&](bool& on) {
    on = value;
    defaults_->set(enabledKey, value);
  });
  adding_ = false;
  // Makes answers to earlier requests stale, be it an invitation's link or the desktop's question.
  ++request_;
  if (value) {
    start();
    // Where the desktop asks its user (the portal's question), it asks now,
    // when sharing is switched on, and the answer starts sharing again.
    if (services_.permissions.asksForScreenCapture()) {
      std::weak_ptr<HostModel> weak = weak_from_this();
      // Ties the answer to this switch-on. Switched on, off and on again from 0, request_ goes 1,
      // 2, 3, so the answer to the first question still carries 1 and restarts nothing.
      const std::uint64_t asked = request_;
      services_.permissions.requestScreenCapture([weak, main = services_.main, asked] {
        main->post([weak, asked] {
          auto model = weak.lock();
          if (model && model->isOn() && model->request_ == asked) model->restart();
        });
      });
    }
  } else {
    controller_->setEnabled(false);
    services_.permissions.releaseScreenCapture();
    phase_.set(Phase::off());
    if (guide_) guide_->finish();
  }
  // Runs for both directions, since sharing is one half of the condition for staying awake.
  updateSleepBlocker();
}

void HostModel::setKeepAwake(bool value) {
  keepAwake_.set(value);
  defaults_->set(keepAwakeKey, value);
  updateSleepBlocker();
}

void HostModel::start() {
  if (!isOn()) return;
  if (!applyPairs()) {
    phase_.set(Phase::loading());
    return;
  }
  controller_->setEnabled(true);
  phase_.set(HostModelRules::phaseAfterStart(
      {.pairsHandedOver = true, .screenCaptureAllowed = services_.permissions.screenCaptureAllowed()}));
}

// The first successful read sets pairsHandedOver_ in pairsRead(), not here, so a call that starts
// a read answers false. start() then shows loading, which is the phase pairsRead() looks for when
// it decides whether to go on.
bool HostModel::applyPairs() {
  if (pairsHandedOver_) return true;
  // Several reads may be asked for; the list reads the keychain only until
  // one succeeds, and the devices are handed over once.
  pairs_->load([weak = weak_from_this()](bool loaded) {
    if (const auto model = weak.lock()) model->pairsRead(loaded);
  });
  return false;
}

void HostModel::pairsRead(bool loaded) {
  // Several reads may report success, but the flag lets only the first one call setPairs(). This
  // happens with sharing off too, as setUp() asks for the devices either way.
  if (loaded && !pairsHandedOver_) {
    pairsHandedOver_ = true;
    std::vector<MirrorPairedDevice> devices;
    devices.reserve(pairs_->records().size());
    for (const MacPairRecord& record : pairs_->records()) devices.push_back(record.device());
    controller_->setPairs(devices);
  }
  // Only a start still waiting for them moves on.
  if (!isOn() || phase().value != Phase::Case::loading) return;
  if (loaded) {
    start();
  } else {
    phase_.set(HostModelRules::phaseAfterStart({.pairsHandedOver = false}));
  }
}

void HostModel::restart() {
  hasScreenRecording_ = services_.permissions.screenCaptureAllowed();
  hasControlPermission_.set(services_.permissions.inputPostingAllowed());
  controlOffered_.set(services_.permissions.inputPostingOffered());
  if (!isOn()) return;
  // adding_ outlives a failed invitation, so a retry opens a new one instead of merely starting
  // sharing.
  if (adding_) {
    beginAdding();
  } else {
    start();
  }
}

void HostModel::refreshPermissions() {
  const bool control = services_.permissions.inputPostingAllowed();
  // Compared before the field is overwritten below; afterwards the old value is gone and no change
  // could be seen.
  const bool controlChanged = control != hasControlPermission();
  hasControlPermission_.set(control);
  controlOffered_.set(services_.permissions.inputPostingOffered());
  hasScreenRecording_ = services_.permissions.screenCaptureAllowed();
  if (isOn()) {
    // A keyring that stayed locked is not asked again on activation: the
    // window takes the focus back from a dismissed unlock prompt, which would
    // bring the prompt straight back. Its retry button asks again.
    const bool pairsSettled = pairs_->isLoaded() || pairs_->loadProblem() == platform::KeychainStatus::locked;
    switch (HostModelRules::afterPermissions(
        phase(), {.controlChanged = controlChanged, .adding = adding_, .pairsLoaded = pairsSettled})) {
      case HostModelRules::AfterPermissions::beginAdding:
        beginAdding();
        break;
      case HostModelRules::AfterPermissions::restart:
        restart();
        break;
      case HostModelRules::AfterPermissions::nothing:
        break;
    }
  }
  // Comes last, and also while sharing is off: the guide asks the model for its permissions and
  // phase, which are up to date by now.
  if (guide_) guide_->check();
}

// The task holds the model strongly, so the reference it receives stays valid even if the last
// outside owner lets go first.
void HostModel::post(std::function<void(HostModel&)> task) {
  services_.main->post([model = shared_from_this(), task = std::move(task)] { task(*model); });
}

void HostModel::updateSleepBlocker() {
  const bool wanted = keepAwake() && isOn();
  sleepBlocker_.update(wanted);
  // Read after the update, so it reflects the latest attempt: wanted but not held gives true, not
  // wanted gives false.
  cannotKeepAwake_.set(wanted && !sleepBlocker_.isHolding());
}

}  // namespace velmoria
