/*
 * Runs one connection attempt at a time and decides when it counts as connected. Both ways to
 * connect call beginSession, which tears down what came before and gives out a new id, then fill
 * in the session's parameters and start it. Reports come back through onMain and end in the
 * handlers here. evaluateScreen derives the state from transport, layer readiness and picture
 * size, and sets a deadline while one is lacking. Failures, time-outs and closing all pass through
 * teardown, which resets the fields of the attempt.
 */
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

#include <utility>

#include "VelmoriaMirrorViewer/Display/MirrorDisplayReadinessObservation.h"
#include "VelmoriaPlatform/App/MainTimers.h"
#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria {

void MirrorDisplay::connect(const MirrorSessionValues& values, std::optional<MirrorDeviceKind> pairing,
                            MirrorQuality quality) {
  // Goes first, because its teardown clears the pair and the display list of the attempt before;
  // what is set earlier could be lost.
  const std::uint64_t id = beginSession(false);
  selection_.beginByValues(quality);
  pairingMissed_.set(false);

  MirrorViewerSession::Parameters session;
  session.route = MirrorViewerSession::ValuesRoute{values, quality, pairing};
  session.sink = layer_;
  session.formByte = parameters_.formByte;
  session.name = parameters_.name;
  session.settings = sessionSettings();
  session.callbacks = sessionCallbacks(id);

  const OnMain main = onMain(id);
  session.callbacks.onPaired = [main](MirrorDevicePair record) {
    main([record = std::move(record)](MirrorDisplay& display) mutable { display.paired(std::move(record)); });
  };
  session.callbacks.onPairingMissed = [main] {
    main([](MirrorDisplay& display) {
      if (!display.pair_->has_value()) display.pairingMissed_.set(true);
    });
  };
  // Comes just before the report that no channel was found.
  session.callbacks.onEveryAddressRefused = [main] {
    // Just a note for the failure report that follows: onConnected uses it up to choose the reason
    // shown.
    main([](MirrorDisplay& display) { display.raceRefusedEverywhere_ = true; });
  };
  startSession(std::move(session));
}

void MirrorDisplay::connect(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice,
                            MirrorQuality quality) {
  selection_.rememberFor(pair, choice, quality);
  dialPair(pair, choice, false);
}

void MirrorDisplay::connect(const MirrorDevicePair& pair) {
  dialPair(pair, selection_.remembered(ByteView(pair.id)), false);
}

void MirrorDisplay::connect(const MirrorDevicePair& pair, const MacStore& store) {
  connect(pair, store.displayChoice(pair.id), store.quality(pair.id));
}

void MirrorDisplay::dialPair(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice,
                             bool switching) {
  std::optional<MirrorDisplayList> kept;
  // Taken by value before beginSession and given back through dialling, so a switch starts with
  // the list already known.
  if (switching) kept = *selection_.displays();
  const std::optional<Bytes>& watched = control_.viewingPair();
  // Worked out before the old attempt is torn down, since control_ is told of its end there and
  // may change.
  const bool viewing = *control_.mode() == InputMode::viewOnly || (watched && *watched == pair.id);
  const std::uint64_t id = beginSession(switching);
  // Set after beginSession, whose teardown clears pair_ unless the layer is kept. For the same
  // reason the caller has to pass a pair of its own and not a reference into pair_.
  pair_.set(pair);
  selection_.dialling(choice, std::move(kept), switching);

  MirrorViewerSession::PairRoute route;
  route.pair = pair;
  // Display 7 becomes 7 with showAll false; all displays becomes 0 with showAll true; a choice
  // that has no id becomes 0 with showAll false.
  route.display = choice.isAll() ? 0 : choice.displayID().value_or(0);
  route.showAll = choice.isAll();
  route.viewing = viewing;
  route.quality = *selection_.quality();
  route.lookup = parameters_.lookup;
  MirrorViewerSession::Parameters session;
  session.route = std::move(route);
  session.sink = layer_;
  session.formByte = parameters_.formByte;
  session.name = parameters_.name;
  session.settings = sessionSettings();
  session.callbacks = sessionCallbacks(id);

  const OnMain main = onMain(id);
  session.callbacks.onAddresses = [main, dialled = pair.id](MirrorMacAddresses addresses) {
    main([dialled, addresses = std::move(addresses)](MirrorDisplay& display) {
      display.addressesReported(dialled, addresses);
    });
  };
  session.callbacks.onBusy = [main, id] {
    main([id](MirrorDisplay& display) {
      // The reason goes in as a pointer, because the teardown inside finish clears this flag and
      // it must be set after that.
      display.finish(id, State::failed, false, false, &display.isMacBusy_);
    });
  };
  session.callbacks.onForgotten = [main, id] {
    main([id](MirrorDisplay& display) {
      display.finish(id, State::failed, false, false, &display.isPairForgotten_);
    });
  };
  startSession(std::move(session));
}

MirrorViewerSession::Settings MirrorDisplay::sessionSettings() const {
  return parameters_.sessionSettings;
}

// A switch passes keepLayer: the old layer stays in the input view until the new one is ready and
// readinessChanged offers it for hosting. Otherwise the new layer is hosted at once, still empty.
std::uint64_t MirrorDisplay::beginSession(bool keepLayer) {
  teardown(keepLayer);
  // Each attempt takes the next number, so a late report of attempt 4 does not match once attempt
  // 5 runs.
  const std::uint64_t id = nextSessionID_++;
  sessionID_ = id;
  sleep_.forgetResume();
  selection_.attemptBegan();
  raceRefusedEverywhere_ = false;
  control_.attemptBegan();
  keyboard_.setMacCapsLock(false);
  state_.set(State::connecting);
  layer_ = input_->makeLayer();
  if (!keepLayer) input_->host(layer_);
  const OnMain main = onMain(id);
  // Watches the new layer only; teardown has already dropped the observation of the one before.
  readinessObservation_ = std::make_unique<MirrorDisplayReadinessObservation>(layer_, [main](bool ready) {
    main([ready](MirrorDisplay& display) { display.readinessChanged(ready); });
  });
  return id;
}

MirrorViewerSession::Callbacks MirrorDisplay::sessionCallbacks(std::uint64_t id) {
  const OnMain main = onMain(id);
  MirrorViewerSession::Callbacks callbacks;
  // onEnded, the busy and forgotten outcomes and the deadline compare the
  // identifier inside finish; the others before they run.
  callbacks.onContentSize = [main](std::int32_t width, std::int32_t height) {
    main([width, height](MirrorDisplay& display) { display.contentSizeChanged({width, height}); });
  };
  callbacks.onConnected = [main, id](bool connected) {
    main([connected, id](MirrorDisplay& display) {
      if (connected) {
        display.isTransportConnected_.set(true);
        display.evaluateScreen();
      } else {
        // Reads and clears the flag in one step. If every address refused, the attempt fails with
        // isEveryAddressRefused_ set; any other failure to connect passes no reason.
        Observed<bool>* reason =
            std::exchange(display.raceRefusedEverywhere_, false) ? &display.isEveryAddressRefused_ : nullptr;
        display.finish(id, State::failed, false, true, reason);
      }
    });
  };
  callbacks.onEnded = [main, id] {
    main([id](MirrorDisplay& display) { display.finish(id, State::ended, false, true); });
  };
  callbacks.onDisplays = [main](MirrorDisplayList list) {
    main([list = std::move(list)](MirrorDisplay& display) { display.selection_.applyDisplays(list); });
  };
  callbacks.onVolume = [main](MirrorVolumeMessage message) {
    main([message](MirrorDisplay& display) { display.control_.applyVolumeMessage(message); });
  };
  callbacks.onForm = [main](MirrorMacForm form) {
    main([form](MirrorDisplay& display) { display.formReported(form); });
  };
  callbacks.onClipboardCapability = [main](ViewerClipboardSession::HostCapability capability) {
    main([capability](MirrorDisplay& display) { display.control_.applyClipboardCapability(capability); });
  };
  callbacks.onControl = [main](bool granted) {
    main([granted](MirrorDisplay& display) { display.control_.applyControl(granted); });
  };
  return callbacks;
}

void MirrorDisplay::startSession(MirrorViewerSession::Parameters parameters) {
  const std::shared_ptr<MirrorAttemptSession> session =
      parameters_.makeSession ? parameters_.makeSession(std::move(parameters))
                              : MirrorViewerSession::create(std::move(parameters));
  // Held weakly, so that transmit_ does not keep a session alive; an event for a session that has
  // gone is dropped.
  transmit_ = [weak = std::weak_ptr<MirrorAttemptSession>(session)](const MirrorInputEvent& event) {
    if (const auto current = weak.lock()) current->sendInput(event);
  };
  session_ = session;
  // Comes last, so that session_ and transmit_ already point at the session when it begins to
  // work.
  session->start();
}

void MirrorDisplay::contentSizeChanged(MirrorContentSize size) {
  screenSize_.set(size);
  input_->setContentSize(size);
  evaluateScreen();
}

void MirrorDisplay::formReported(MirrorMacForm form) {
  // The same form again is no news: modify would announce it and the store would be written for
  // nothing.
  if (!pair_->has_value() || (*pair_)->form == form) return;
  pair_.modify([form](std::optional<MirrorDevicePair>& pair) { pair->form = form; });
  if (storeCallbacks_.onForm) storeCallbacks_.onForm((*pair_)->id, form);
}

void MirrorDisplay::addressesReported(const Bytes& dialled, MirrorMacAddresses addresses) {
  if (pair_->has_value() && (*pair_)->id == dialled) {
    pair_.modify([&addresses](std::optional<MirrorDevicePair>& pair) { pair->addresses = addresses; });
  }
  // Outside the test above on purpose of the rule that addresses belong to the dialled pair,
  // whether or not it is still on screen.
  if (storeCallbacks_.onAddresses) storeCallbacks_.onAddresses(dialled, addresses);
}

// Takes over a pairing made during an attempt by values. From here on the attempt has a pair, so
// it can be closed for sleep and dialled again, which is why willSleep is called once more if
// sleep has already begun.
void MirrorDisplay::paired(MirrorDevicePair record) {
  pair_.set(record);
  pairingMissed_.set(false);
  if (!*control_.hasControl()) control_.setViewingPair(record.id);
  if (storeCallbacks_.onPaired) storeCallbacks_.onPaired(record);
  // The sleep step skipped this attempt while it had no pair to come back to.
  if (sleep_.inBackground()) willSleep();
}

void MirrorDisplay::readinessChanged(bool ready) {
  if (ready) {
    // The new layer is offered to the input view before evaluateScreen can set the state to
    // connected, so that state does not precede its picture.
    selection_.pictureShown([this] { input_->host(layer_); });
  }
  screenReady_.set(ready);
  evaluateScreen();
}

// Connected takes three things at once: transport, a ready layer and a non-empty size. They may
// come in any order, so each report calls this and the last one completes it. With transport and
// layer there but the size still empty, the deadline runs; a size of 1920 by 1080 then stops it
// and sets connected.
void MirrorDisplay::evaluateScreen() {
  if (!*isTransportConnected_) return;
  if (*screenReady_ && !screenSize_->isEmpty()) {
    screenDeadline_.reset();
    state_.set(State::connected);
    control_.updateRole();
    return;
  }
  if (*state_ == State::connected) {
    // The picture was lost while connected. Held keys are let go before updateRole, because
    // sendEvent passes their releases on only in the control role.
    releaseInput();
    state_.set(State::connecting);
    control_.updateRole();
  }
  startScreenDeadline();
}

// A pending deadline is left alone, so repeated reports do not stretch the wait. None starts
// during sleep; didWake calls evaluateScreen, which sets it again if the picture is still missing.
void MirrorDisplay::startScreenDeadline() {
  if ((screenDeadline_ && screenDeadline_->isPending()) || sleep_.inBackground()) return;
  // Kept with the timer so that finish can tell whether the attempt it was set for is still the
  // current one.
  const std::optional<std::uint64_t> id = sessionID_;
  screenDeadline_ = parameters_.timers->after(parameters_.screenTimeout, [weak = weak_from_this(), id] {
    if (const auto display = weak.lock()) display->finish(id, State::ended, true, true);
  });
}

void MirrorDisplay::finish(std::optional<std::uint64_t> id, State finalState, bool timedOut,
                           bool checkDisplays, Observed<bool>* reason) {
  // Drops reports of an earlier attempt, and also a second ending of the same one: teardown
  // empties sessionID_, so an onEnded that follows a failure no longer matches.
  if (id != sessionID_) return;
  // Has to be read before teardown, which sets isTransportConnected_ back to false.
  selection_.attemptFailed(checkDisplays && *isTransportConnected_);
  sleep_.forgetResume();
  teardown(false);
  // Teardown clears the outcome fields and leaves the state idle, so the outcome is written after
  // it. The state goes last, so whoever watches it finds the reason in place.
  didTimeOutWaitingForScreen_.set(timedOut);
  if (reason != nullptr) reason->set(true);
  state_.set(finalState);
}

// Also runs when no attempt exists, as before the first dial; session_ is then null and the stop
// is skipped.
void MirrorDisplay::teardown(bool keepLayer) {
  // First of all, because the key releases still need transmit_, which is cleared further down.
  releaseInput();
  isKeyboardActive_.set(false);
  control_.attemptEnded();
  // Emptied before the session stops, so that an ending reported because of the stop does not
  // count as a new outcome.
  sessionID_.reset();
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
  selection_.switchEnded();
  state_.set(State::idle);
  // A switch keeps the size, the display list, the pair and the hosted layer, so the window goes
  // on showing the old picture meanwhile.
  if (!keepLayer) {
    screenSize_.set({});
    selection_.forgetDisplays();
    pair_.set(std::nullopt);
    input_->host(nullptr);
  }
}

void MirrorDisplay::closeFromScreen() {
  sleep_.forgetResume();
  teardown(false);
}

void MirrorDisplay::forgetPair() {
  sleep_.forgetResume();
  // session_ is emptied before unpair, so the teardown below finds no session and does not call
  // stop on one that is still telling the host.
  if (const auto session = std::exchange(session_, nullptr)) session->unpair();
  sleep_.forgetResume();
  teardown(false);
}

void MirrorDisplay::releaseInput() {
  input_->releaseButtons();
  input_->endScrolling();
  input_->advanceWheelGeneration();
  keyboard_.releaseAll();
}

void MirrorDisplay::bindStore(const MacStoreBinding& binding) {
  storeCallbacks_ = binding.callbacks([weak = weak_from_this()] {
    const auto display = weak.lock();
    if (!display) return;
    display->forgetPair();
    // Comes after forgetPair, whose teardown leaves the state idle; the other order would lose the
    // ended state.
    display->state_.set(State::ended);
  });
}

void MirrorDisplay::bindStore(MacStoreCallbacks callbacks) {
  storeCallbacks_ = std::move(callbacks);
}

void MirrorDisplay::unbindStore() {
  storeCallbacks_ = {};
}

}  // namespace velmoria
