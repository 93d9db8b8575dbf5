/*
 * Carries one connection attempt at a time from `begin`, which must come first, through `start` to
 * a final state. Reports of the session and the layer are posted through `relay`, update the
 * observed fields and meet in `evaluateScreen`, the one place that turns the state connected.
 * Failures, ends and the screen deadline go to `finish`, which tears down through `end` and only
 * then publishes the outcome. The identifier in `id_` ties these paths together: clearing it makes
 * work still queued for that attempt do nothing.
 */
#include "VelmoriaMirrorViewer/Display/MirrorDisplayAttempt.h"

#include <stdexcept>
#include <utility>

#include "VelmoriaMirrorViewer/Display/MirrorDisplayReadinessObservation.h"
#include "VelmoriaPlatform/App/MainTimers.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

MirrorDisplayAttempt::MirrorDisplayAttempt(const ObservationRegistrar& registrar, Link& link,
                                           Parameters parameters)
    : link_(link),
      parameters_(std::move(parameters)),
      state_(registrar, State::idle),
      isTransportConnected_(registrar, false),
      didTimeOutWaitingForScreen_(registrar, false),
      isMacBusy_(registrar, false),
      isPairForgotten_(registrar, false),
      isEveryAddressRefused_(registrar, false),
      pairingMissed_(registrar, false),
      screenSize_(registrar, {}),
      screenReady_(registrar, false) {}

// Does not go through `end`, so the link gets no calls and no observed field changes during
// destruction.
MirrorDisplayAttempt::~MirrorDisplayAttempt() {
  readinessObservation_.reset();
  screenDeadline_.reset();
  if (session_) session_->stop();
}

MirrorDisplayAttempt::Relay MirrorDisplayAttempt::relay(std::uint64_t id) {
  // The part lives as long as its controller: `this` is reached only while
  // the controller is held.
  return [alive = link_.lifetime(), queue = parameters_.mainQueue, this, id](std::function<void()> work) {
    // Both checks happen when the work runs, not when it is posted. Work posted for attempt 1 is
    // dropped if `id_` is empty or already 2 by then. `held` keeps the controller alive until the
    // work returns.
    queue->post([alive, this, id, work = std::move(work)] {
      const auto held = alive.lock();
      if (!held || id_ != id) return;
      work();
    });
  };
}

std::uint64_t MirrorDisplayAttempt::begin(bool keepLayer) {
  end(keepLayer);
  const std::uint64_t id = nextID_++;
  id_ = id;
  // `end` leaves these two alone, so they are cleared here. Otherwise a mark left by an attempt
  // that finished for another reason, such as busy, would mislabel this one.
  raceRefusedEverywhere_ = false;
  pairingNotStored_ = false;
  link_.attemptBegan();
  state_.set(State::connecting);
  layer_ = parameters_.input->makeLayer();
  // With `keepLayer` the new layer stays unhosted until `readinessChanged` offers it to the link.
  if (!keepLayer) parameters_.input->host(layer_);
  readinessObservation_ = std::make_unique<MirrorDisplayReadinessObservation>(
      layer_, [main = relay(id), this](bool ready) { main([this, ready] { readinessChanged(ready); }); });
  return id;
}

void MirrorDisplayAttempt::start(MirrorViewerSession::Parameters parameters) {
  if (!id_) throw std::logic_error("MirrorDisplayAttempt::start without an attempt");
  const std::uint64_t id = *id_;
  const Relay main = relay(id);
  MirrorViewerSession::Callbacks& callbacks = parameters.callbacks;
  // The ends compare the identifier once more inside finish.
  callbacks.onContentSize = [main, this](std::int32_t width, std::int32_t height) {
    main([this, width, height] { contentSizeChanged({width, height}); });
  };
  callbacks.onConnected = [main, this, id](bool connected) {
    main([this, id, connected] {
      if (connected) {
        isTransportConnected_.set(true);
        evaluateScreen();
        return;
      }
      // Reads and clears the mark in one step; it decides whether a plain failure gets a more
      // precise reason.
      const Reason reason =
          std::exchange(raceRefusedEverywhere_, false) ? Reason::everyAddressRefused : Reason::none;
      finish(id, State::failed, {.checkDisplays = true, .reason = reason});
    });
  };
  callbacks.onEnded = [main, this, id] {
    main([this, id] {
      const Reason reason = std::exchange(pairingNotStored_, false) ? Reason::pairingNotStored : Reason::none;
      finish(id, State::ended, {.checkDisplays = true, .reason = reason});
    });
  };
  callbacks.onBusy = [main, this, id] {
    main([this, id] { finish(id, State::failed, {.reason = Reason::busy}); });
  };
  callbacks.onForgotten = [main, this, id] {
    main([this, id] { finish(id, State::failed, {.reason = Reason::forgotten}); });
  };
  // Comes just before the report that no channel was found.
  callbacks.onEveryAddressRefused = [main, this] { main([this] { raceRefusedEverywhere_ = true; }); };
  // Comes just before the report that the channel ended.
  callbacks.onPairingNotStored = [main, this] { main([this] { pairingNotStored_ = true; }); };
  parameters.sink = layer_;

  // `parameters` is moved from here, and `callbacks` refers into it, so every callback and the
  // sink must be set before this point.
  const std::shared_ptr<MirrorAttemptSession> session =
      parameters_.makeSession ? parameters_.makeSession(std::move(parameters))
                              : MirrorViewerSession::create(std::move(parameters));
  // Held weakly so that `transmit_` does not prolong the session's life.
  transmit_ = [weak = std::weak_ptr<MirrorAttemptSession>(session)](const MirrorInputEvent& event) {
    if (const auto current = weak.lock()) current->sendInput(event);
  };
  session_ = session;
  session->start();
}

void MirrorDisplayAttempt::transmit(const MirrorInputEvent& event) {
  if (transmit_) transmit_(event);
}

void MirrorDisplayAttempt::contentSizeChanged(MirrorContentSize size) {
  screenSize_.set(size);
  parameters_.input->setContentSize(size);
  evaluateScreen();
}

void MirrorDisplayAttempt::readinessChanged(bool ready) {
  if (ready) {
    link_.pictureShown([this] { parameters_.input->host(layer_); });
  }
  screenReady_.set(ready);
  evaluateScreen();
}

void MirrorDisplayAttempt::evaluateScreen() {
  // A size or readiness that arrives before the transport is kept in its field and counted when
  // `onConnected` evaluates again, so the reports may come in either order.
  if (!*isTransportConnected_) return;
  if (*screenReady_ && !screenSize_->isEmpty()) {
    screenDeadline_.reset();
    state_.set(State::connected);
    link_.reevaluateRole();
    return;
  }
  // Only a picture that was connected has input to release; an attempt still connecting just goes
  // on to its deadline.
  if (*state_ == State::connected) {
    link_.releaseInput();
    state_.set(State::connecting);
    link_.reevaluateRole();
  }
  startScreenDeadline();
}

void MirrorDisplayAttempt::startScreenDeadline() {
  // A pending deadline is not restarted. With the 10 second default, a size report at 4 seconds
  // still leaves the end at 10, not 14.
  if ((screenDeadline_ && screenDeadline_->isPending()) || link_.isMachineAsleep()) return;
  // Timers fire on the main thread: the controller is locked in place.
  screenDeadline_ =
      parameters_.timers->after(parameters_.screenTimeout, [alive = link_.lifetime(), this, id = id_] {
        if (const auto held = alive.lock())
          finish(id, State::ended, {.timedOut = true, .checkDisplays = true});
      });
}

void MirrorDisplayAttempt::stopScreenDeadline() {
  screenDeadline_.reset();
}

void MirrorDisplayAttempt::finish(std::optional<std::uint64_t> id, State finalState, Ending ending) {
  // The first end wins: `end` clears `id_`, so a later report of the same attempt no longer
  // matches.
  if (id != id_) return;
  // Must precede `end`, which lowers `isTransportConnected_`.
  link_.attemptFinishing(ending.checkDisplays && *isTransportConnected_);
  // The end's own flag is not lowered on the way: one raised while the
  // attempt ran (a pairing already found missed) stays up without a blink.
  Observed<bool>* flag = flagFor(ending.reason);
  end(false, flag);
  // Set after `end`, which lowers it, and before the final state. Watchers therefore see the state
  // pass through idle first.
  didTimeOutWaitingForScreen_.set(ending.timedOut);
  if (flag) flag->set(true);
  state_.set(finalState);
}

Observed<bool>* MirrorDisplayAttempt::flagFor(Reason reason) {
  switch (reason) {
    case Reason::none:
      return nullptr;
    case Reason::busy:
      return &isMacBusy_;
    case Reason::forgotten:
      return &isPairForgotten_;
    case Reason::everyAddressRefused:
      return &isEveryAddressRefused_;
    case Reason::pairingNotStored:
      return &pairingMissed_;
  }
  return nullptr;
}

void MirrorDisplayAttempt::end(bool keepLayer) {
  end(keepLayer, nullptr);
}

void MirrorDisplayAttempt::end(bool keepLayer, const Observed<bool>* kept) {
  // Compares addresses, not values; a null `kept` matches no flag, so all four are lowered.
  const auto lower = [kept](Observed<bool>& flag) {
    if (&flag != kept) flag.set(false);
  };
  link_.attemptEnding();
  id_.reset();
  readinessObservation_.reset();
  screenDeadline_.reset();
  // Empties `session_` before stopping, so `session()` already returns null while `stop` runs.
  if (const auto session = std::exchange(session_, nullptr)) session->stop();
  transmit_ = nullptr;
  parameters_.input->setContentSize({});
  screenReady_.set(false);
  didTimeOutWaitingForScreen_.set(false);
  lower(isMacBusy_);
  lower(isPairForgotten_);
  lower(isEveryAddressRefused_);
  lower(pairingMissed_);
  isTransportConnected_.set(false);
  link_.attemptStopped();
  state_.set(State::idle);
  // When the layer is kept, `screenSize_` keeps its value too, so the next attempt can turn
  // connected on the old size once its transport is up and its own layer is ready.
  if (!keepLayer) {
    screenSize_.set({});
    link_.pictureDropped();
    parameters_.input->host(nullptr);
  }
}

void MirrorDisplayAttempt::endUnpairing() {
  // Taking the session out first means `end` finds none and does not call `stop` after `unpair`.
  if (const auto session = std::exchange(session_, nullptr)) session->unpair();
  end(false);
}

}  // namespace velmoria
