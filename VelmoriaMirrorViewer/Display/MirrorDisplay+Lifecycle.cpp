#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

#include <utility>

#include "VelmoriaMirrorViewer/Display/MirrorDisplayReadinessObservation.h"
#include "VelmoriaPlatform/App/MainTimers.h"
#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria {

void MirrorDisplay::connect(const MirrorSessionValues& values, std::optional<MirrorDeviceKind> pairing,
                            MirrorQuality quality) {
  const std::uint64_t id = beginSession(false);
  quality_.set(quality);
  pairingMissed_.set(false);
  choices_.setRequested(MirrorDisplayChoice::automatic());

  MirrorViewerSession::Parameters session;
  session.route = MirrorViewerSession::ValuesRoute{values, quality, pairing};
  session.sink = layer_;
  session.formByte = parameters_.formByte;
  session.name = parameters_.name;
  session.settings = sessionSettings();
  auto made = MirrorViewerSession::create(std::move(session));

  const OnMain main = onMain(id);
  made->onPaired = [main](MirrorDevicePair record) {
    main([record = std::move(record)](MirrorDisplay& display) mutable { display.paired(std::move(record)); });
  };
  made->onPairingMissed = [main] {
    main([](MirrorDisplay& display) {
      if (!display.pair_->has_value()) display.pairingMissed_.set(true);
    });
  };
  // Comes just before the report that no channel was found.
  made->onEveryAddressRefused = [main] {
    main([](MirrorDisplay& display) { display.raceRefusedEverywhere_ = true; });
  };
  wireSession(made, id);
}

void MirrorDisplay::connect(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice,
                            MirrorQuality quality) {
  choices_.remember(choice, pair.id);
  quality_.set(quality);
  dialPair(pair, choice, false);
}

void MirrorDisplay::connect(const MirrorDevicePair& pair) {
  dialPair(pair, choices_.remembered(ByteView(pair.id)), false);
}

void MirrorDisplay::connect(const MirrorDevicePair& pair, const MacStore& store) {
  connect(pair, store.displayChoice(pair.id), store.quality(pair.id));
}

void MirrorDisplay::dialPair(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice,
                             bool switching) {
  std::optional<MirrorDisplayList> kept;
  if (switching) kept = *displays_;
  const bool viewing = *mode_ == InputMode::viewOnly || (viewingPair_ && *viewingPair_ == pair.id);
  const std::uint64_t id = beginSession(switching);
  pair_.set(pair);
  displays_.set(std::move(kept));
  if (switching) switching_.set(choice);
  choices_.setRequested(choice);

  MirrorViewerSession::PairRoute route;
  route.pair = pair;
  route.display = choice.isAll() ? 0 : choice.displayID().value_or(0);
  route.showAll = choice.isAll();
  route.viewing = viewing;
  route.quality = *quality_;
  route.lookup = parameters_.lookup;
  MirrorViewerSession::Parameters session;
  session.route = std::move(route);
  session.sink = layer_;
  session.formByte = parameters_.formByte;
  session.name = parameters_.name;
  session.settings = sessionSettings();
  auto made = MirrorViewerSession::create(std::move(session));

  const OnMain main = onMain(id);
  made->onAddresses = [main, dialled = pair.id](MirrorMacAddresses addresses) {
    main([dialled, addresses = std::move(addresses)](MirrorDisplay& display) {
      display.addressesReported(dialled, addresses);
    });
  };
  made->onBusy = [main, id] {
    main([id](MirrorDisplay& display) {
      display.finish(id, State::failed, false, false, &display.isMacBusy_);
    });
  };
  made->onForgotten = [main, id] {
    main([id](MirrorDisplay& display) {
      display.finish(id, State::failed, false, false, &display.isPairForgotten_);
    });
  };
  wireSession(made, id);
}

MirrorViewerSession::Settings MirrorDisplay::sessionSettings() const {
  return parameters_.sessionSettings;
}

std::uint64_t MirrorDisplay::beginSession(bool keepLayer) {
  teardown(keepLayer);
  const std::uint64_t id = nextSessionID_++;
  sessionID_ = id;
  resume_.reset();
  receivedDisplays_ = false;
  raceRefusedEverywhere_ = false;
  hasControl_.set(true);
  macCapsLock_ = false;
  state_.set(State::connecting);
  layer_ = input_->makeLayer();
  if (!keepLayer) input_->host(layer_);
  const OnMain main = onMain(id);
  readinessObservation_ = std::make_unique<MirrorDisplayReadinessObservation>(layer_, [main](bool ready) {
    main([ready](MirrorDisplay& display) { display.readinessChanged(ready); });
  });
  return id;
}

void MirrorDisplay::wireSession(const std::shared_ptr<MirrorViewerSession>& session, std::uint64_t id) {
  const OnMain main = onMain(id);
  // onEnded, the busy and forgotten outcomes and the deadline compare the
  // identifier inside finish; the others before they run.
  const OnMain always = onMain(std::nullopt);
  session->onContentSize = [main](std::int32_t width, std::int32_t height) {
    main([width, height](MirrorDisplay& display) { display.contentSizeChanged({width, height}); });
  };
  session->onConnected = [main, id](bool connected) {
    main([connected, id](MirrorDisplay& display) {
      if (connected) {
        display.isTransportConnected_.set(true);
        display.evaluateScreen();
      } else {
        Observed<bool>* reason =
            std::exchange(display.raceRefusedEverywhere_, false) ? &display.isEveryAddressRefused_ : nullptr;
        display.finish(id, State::failed, false, true, reason);
      }
    });
  };
  session->onEnded = [main, id] {
    main([id](MirrorDisplay& display) { display.finish(id, State::ended, false, true); });
  };
  session->onDisplays = [main](MirrorDisplayList list) {
    main([list = std::move(list)](MirrorDisplay& display) { display.applyDisplays(list); });
  };
  session->onVolume = [main](MirrorVolumeMessage message) {
    main([message](MirrorDisplay& display) { display.applyVolumeMessage(message); });
  };
  session->onForm = [main](MirrorMacForm form) {
    main([form](MirrorDisplay& display) { display.formReported(form); });
  };
  session->onClipboardCapability = [main](ViewerClipboardSession::HostCapability capability) {
    main([capability](MirrorDisplay& display) { display.applyClipboardCapability(capability); });
  };
  session->onControl = [main](bool granted) {
    main([granted](MirrorDisplay& display) { display.applyControl(granted); });
  };
  transmit_ = [weak = std::weak_ptr<MirrorViewerSession>(session)](const MirrorInputEvent& event) {
    if (const auto current = weak.lock()) current->sendInput(event);
  };
  session_ = session;
  session->start();
}

void MirrorDisplay::contentSizeChanged(MirrorContentSize size) {
  screenSize_.set(size);
  input_->setContentSize(size);
  evaluateScreen();
}

void MirrorDisplay::formReported(MirrorMacForm form) {
  if (!pair_->has_value() || (*pair_)->form == form) return;
  pair_.modify([form](std::optional<MirrorDevicePair>& pair) { pair->form = form; });
  if (storeCallbacks.onForm) storeCallbacks.onForm((*pair_)->id, form);
}

void MirrorDisplay::addressesReported(const Bytes& dialled, MirrorMacAddresses addresses) {
  if (pair_->has_value() && (*pair_)->id == dialled) {
    pair_.modify([&addresses](std::optional<MirrorDevicePair>& pair) { pair->addresses = addresses; });
  }
  if (storeCallbacks.onAddresses) storeCallbacks.onAddresses(dialled, addresses);
}

void MirrorDisplay::paired(MirrorDevicePair record) {
  pair_.set(record);
  pairingMissed_.set(false);
  if (!*hasControl_) viewingPair_ = record.id;
  if (storeCallbacks.onPaired) storeCallbacks.onPaired(record);
  // The sleep step skipped this attempt while it had no pair to come back to.
  if (inBackground_) willSleep();
}

void MirrorDisplay::readinessChanged(bool ready) {
  if (ready) {
    if (switching_->has_value()) {
      input_->host(layer_);
      switching_.set(std::nullopt);
      if (!receivedDisplays_) displays_.set(std::nullopt);
    }
    if (!sawFrame_) {
      sawFrame_ = true;
      firstFrame();
    }
  }
  screenReady_.set(ready);
  evaluateScreen();
}

void MirrorDisplay::evaluateScreen() {
  if (!*isTransportConnected_) return;
  if (*screenReady_ && !screenSize_->isEmpty()) {
    screenDeadline_.reset();
    state_.set(State::connected);
    updateRole();
    return;
  }
  if (*state_ == State::connected) {
    releaseInput();
    state_.set(State::connecting);
    updateRole();
  }
  startScreenDeadline();
}

void MirrorDisplay::startScreenDeadline() {
  if ((screenDeadline_ && screenDeadline_->isPending()) || inBackground_) return;
  const std::optional<std::uint64_t> id = sessionID_;
  screenDeadline_ = parameters_.timers->after(parameters_.screenTimeout, [weak = weak_from_this(), id] {
    if (const auto display = weak.lock()) display->finish(id, State::ended, true, true);
  });
}

void MirrorDisplay::finish(std::optional<std::uint64_t> id, State finalState, bool timedOut,
                           bool checkDisplays, Observed<bool>* reason) {
  if (id != sessionID_) return;
  if (pair_->has_value()) {
    const bool transportWasUp = checkDisplays && *isTransportConnected_;
    const Bytes pairID = (*pair_)->id;
    if (transportWasUp && !sawFrame_)
      reportDroppedAll(choices_.dropAllIfEnded(transportWasUp, sawFrame_, ByteView(pairID)));
  }
  resume_.reset();
  teardown(false);
  didTimeOutWaitingForScreen_.set(timedOut);
  if (reason != nullptr) reason->set(true);
  state_.set(finalState);
}

void MirrorDisplay::teardown(bool keepLayer) {
  releaseInput();
  isKeyboardActive_.set(false);
  applyRole(Role::view);
  inputRevocationNotice_.set(false);
  volumeSupport_.set(std::nullopt);
  volumeState_.set(std::nullopt);
  sessionID_.reset();
  clipboardCapability_.set(std::nullopt);
  clipboardOperation_.reset();
  readinessObservation_.reset();
  screenDeadline_.reset();
  if (const auto session = std::exchange(session_, nullptr)) session->stop();
  transmit_ = nullptr;
  input_->setContentSize({});
  screenReady_.set(false);
  didTimeOutWaitingForScreen_.set(false);
  isMacBusy_.set(false);
  isPairForgotten_.set(false);
  isEveryAddressRefused_.set(false);
  pairingMissed_.set(false);
  isTransportConnected_.set(false);
  switching_.set(std::nullopt);
  sawFrame_ = false;
  state_.set(State::idle);
  if (!keepLayer) {
    screenSize_.set({});
    displays_.set(std::nullopt);
    pair_.set(std::nullopt);
    input_->host(nullptr);
  }
}

void MirrorDisplay::closeFromScreen() {
  resume_.reset();
  teardown(false);
}

void MirrorDisplay::forgetPair() {
  resume_.reset();
  if (const auto session = std::exchange(session_, nullptr)) session->unpair();
  resume_.reset();
  teardown(false);
}

void MirrorDisplay::releaseInput() {
  input_->releaseButtons();
  input_->endScrolling();
  input_->advanceWheelGeneration();
  releaseHeldKeys();
  substituted_.clear();
  swallowedVolumeKeys_.clear();
  releaseLatch();
}

void MirrorDisplay::bindStore(const MacStoreBinding& binding) {
  storeCallbacks = binding.callbacks([weak = weak_from_this()] {
    const auto display = weak.lock();
    if (!display) return;
    display->forgetPair();
    display->state_.set(State::ended);
  });
}

void MirrorDisplay::unbindStore() {
  storeCallbacks = {};
}

}  // namespace velmoria
