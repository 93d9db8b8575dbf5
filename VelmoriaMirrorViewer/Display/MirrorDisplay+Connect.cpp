// Connecting: the sessions of the controller's attempts, made by the
// invitation's values or to a stored pair, and what they report of the pair.
#include <utility>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria {

// Starts an attempt without a stored pair; pair_ gets a value later, if the session reports a
// pairing through paired. begin comes first because it yields the id that the relay and the
// session parameters are tied to.
void MirrorDisplay::connect(const MirrorSessionValues& values, std::optional<MirrorDeviceKind> pairing,
                            MirrorQuality quality) {
  const std::uint64_t id = attempt_.begin(false);
  selection_.beginByValues(quality);
  attempt_.setPairingMissed(false);

  MirrorViewerSession::Parameters session = sessionParameters(id);
  session.route = MirrorViewerSession::ValuesRoute{values, quality, pairing};
  const MirrorDisplayAttempt::Relay main = attempt_.relay(id);
  session.callbacks.onPaired = [main, this](MirrorDevicePair record) {
    main([this, record = std::move(record)]() mutable { paired(std::move(record)); });
  };
  session.callbacks.onPairingMissed = [main, this] {
    main([this] {
      // A miss is ignored once a pair is shown, so it cannot contradict a pairing that worked.
      if (!pair_->has_value()) attempt_.setPairingMissed(true);
    });
  };
  attempt_.start(std::move(session));
}

void MirrorDisplay::connect(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice,
                            MirrorQuality quality) {
  // Has to come before the dial: dialPair takes the choice as an argument but reads the quality
  // back from selection_.
  selection_.rememberFor(pair, choice, quality);
  dialPair(pair, choice, false);
}

void MirrorDisplay::connect(const MirrorDevicePair& pair) {
  dialPair(pair, selection_.remembered(ByteView(pair.id)), false);
}

void MirrorDisplay::connect(const MirrorDevicePair& pair, const MacStore& store) {
  connect(pair, store.displayChoice(pair.id), store.quality(pair.id));
}

// Serves a first dial as well as a switch of display or quality. What is needed from the time
// before this attempt, the display list and the viewing state, is read ahead of begin; the new
// pair and choice are set after it.
void MirrorDisplay::dialPair(const MirrorDevicePair& pair, const MirrorDisplayChoice& choice,
                             bool switching) {
  std::optional<MirrorDisplayList> kept;
  if (switching) kept = *selection_.displays();
  const std::optional<Bytes>& watched = control_.viewingPair();
  // Asks only to watch when the mode says so, or when this very pair is the one marked as watched.
  // The test of watched before its value is read covers the case where no pair is marked.
  const bool viewing = *control_.mode() == InputMode::viewOnly || (watched && *watched == pair.id);
  const std::uint64_t id = attempt_.begin(switching);
  pair_.set(pair);
  selection_.dialling(choice, std::move(kept), switching);

  MirrorViewerSession::PairRoute route;
  route.pair = pair;
  // 0 covers both all displays and a choice without an id, so showAll has to tell them apart. All
  // displays gives 0 and true, display 5 gives 5 and false, and a choice without an id gives 0 and
  // false.
  route.display = choice.isAll() ? 0 : choice.displayID().value_or(0);
  route.showAll = choice.isAll();
  route.viewing = viewing;
  route.quality = *selection_.quality();
  route.lookup = parameters_.lookup;
  MirrorViewerSession::Parameters session = sessionParameters(id);
  session.route = std::move(route);
  // The dialled id travels with the report, so the addresses are filed under the pair they belong
  // to even if another one is shown by then.
  session.callbacks.onAddresses = [main = attempt_.relay(id), this,
                                   dialled = pair.id](MirrorMacAddresses addresses) {
    main([this, dialled, addresses = std::move(addresses)] { addressesReported(dialled, addresses); });
  };
  attempt_.start(std::move(session));
}

// Fills in what both kinds of attempt share; the caller adds the route and the reports special to
// its kind. The attempt must have begun already, since the relay is bound to its id.
MirrorViewerSession::Parameters MirrorDisplay::sessionParameters(std::uint64_t id) {
  MirrorViewerSession::Parameters session;
  session.formByte = parameters_.formByte;
  session.name = parameters_.name;
  session.settings = parameters_.sessionSettings;
  // The relay runs the work only while the controller lives and `id` is the
  // current attempt: `this` is reached only then.
  const MirrorDisplayAttempt::Relay main = attempt_.relay(id);
  MirrorViewerSession::Callbacks& callbacks = session.callbacks;
  callbacks.onDisplays = [main, this](MirrorDisplayList list) {
    main([this, list = std::move(list)] { selection_.applyDisplays(list); });
  };
  callbacks.onVolume = [main, this](MirrorVolumeMessage message) {
    main([this, message] { control_.applyVolumeMessage(message); });
  };
  callbacks.onForm = [main, this](MirrorMacForm form) { main([this, form] { formReported(form); }); };
  callbacks.onClipboardCapability = [main, this](ViewerClipboardSession::HostCapability capability) {
    main([this, capability] { control_.applyClipboardCapability(capability); });
  };
  callbacks.onControl = [main, this](bool granted) {
    main([this, granted] { control_.applyControl(granted); });
  };
  return session;
}

void MirrorDisplay::formReported(MirrorMacForm form) {
  // Stops on an unchanged form, because modify announces a change even when the value stays the
  // same.
  if (!pair_->has_value() || (*pair_)->form == form) return;
  pair_.modify([form](std::optional<MirrorDevicePair>& pair) { pair->form = form; });
  if (storeCallbacks_.onForm) storeCallbacks_.onForm((*pair_)->id, form);
}

// The shown pair is updated only if it is still the dialled one, while the store is told either
// way, under the dialled id.
void MirrorDisplay::addressesReported(const Bytes& dialled, MirrorMacAddresses addresses) {
  if (pair_->has_value() && (*pair_)->id == dialled) {
    pair_.modify([&addresses](std::optional<MirrorDevicePair>& pair) { pair->addresses = addresses; });
  }
  if (storeCallbacks_.onAddresses) storeCallbacks_.onAddresses(dialled, addresses);
}

void MirrorDisplay::paired(MirrorDevicePair record) {
  pair_.set(record);
  attempt_.setPairingMissed(false);
  // A pair made without control is marked as watched, which makes a later dialPair to it ask for
  // viewing again.
  if (!*control_.hasControl()) control_.setViewingPair(record.id);
  if (storeCallbacks_.onPaired) storeCallbacks_.onPaired(record);
  // The sleep step skipped this attempt while it had no pair to come back to.
  if (sleep_.inBackground()) willSleep();
}

void MirrorDisplay::closeFromScreen() {
  // Without this, a connection remembered for the wake could be dialled again after its screen has
  // gone.
  sleep_.forgetResume();
  attempt_.end(false);
}

void MirrorDisplay::forgetPair() {
  sleep_.forgetResume();
  attempt_.endUnpairing();
}

void MirrorDisplay::releaseInput() {
  input_->releaseButtons();
  input_->endScrolling();
  input_->advanceWheelGeneration();
  keyboard_.releaseAll();
}

void MirrorDisplay::bindStore(const MacStoreBinding& binding) {
  // The store's callback holds the display weakly, so a store that outlives the window does not
  // keep the controller alive.
  storeCallbacks_ = binding.callbacks([weak = weak_from_this()] {
    const auto display = weak.lock();
    if (!display) return;
    display->forgetPair();
    display->attempt_.markEnded();
  });
}

void MirrorDisplay::bindStore(MacStoreCallbacks callbacks) {
  storeCallbacks_ = std::move(callbacks);
}

void MirrorDisplay::unbindStore() {
  // The reports test each callback before calling it, so with empty ones they skip the store.
  storeCallbacks_ = {};
}

}  // namespace velmoria
