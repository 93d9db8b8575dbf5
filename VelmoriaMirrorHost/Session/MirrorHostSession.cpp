/*
 * Runs one viewer connection from opening the listener to the end of its capture. A start opens
 * the listener, whose connections wait in the admission until one speaks; that one is adopted, the
 * displays and frame pipeline are made for it, and capture starts. From then on its messages are
 * dispatched to the parts. All of this state belongs to queue_, so public calls hop there and
 * handlers hold the session weakly. Every ending passes through stop(), which sets stopping_ first
 * and thereby turns late events and repeated endings into no-ops.
 */
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"

#include <stdexcept>
#include <utility>

#include "VelmoriaMirrorHost/Clipboard/HostClipboardSession.h"
#include "VelmoriaMirrorHost/Clipboard/SystemHostClipboard.h"
#include "VelmoriaMirrorHost/Desktop/MirrorHostDesktop.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaMirrorHost/Input/MirrorKeyRepeat.h"
#include "VelmoriaMirrorHost/Input/MirrorVolumeQueue.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostListenerError.h"
#include "VelmoriaMirrorHost/Listener/NetworkHostListener.h"
#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostControl.h"
#include "VelmoriaMirrorHost/Session/MirrorHostDisplays.h"
#include "VelmoriaMirrorHost/Session/MirrorHostFramePipeline.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSessionParts.h"
#include "VelmoriaMirrorHost/Session/MirrorHostVolume.h"
#include "VelmoriaPlatform/Dispatch/DestroyedOnQueue.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"
#include "VelmoriaPlatform/Dispatch/SystemClock.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria {

namespace {

// A state that is neither ready, cancelled nor failed is logged as "setup".
std::string listenerStateText(const platform::NetListenerState& state) {
  if (state.isReady()) return "ready";
  if (state.isCancelled()) return "cancelled";
  if (const auto* error = state.error()) return "failed(" + error->message + ")";
  return "setup";
}

bool endsChannel(const platform::NetConnectionState& state) {
  return state.isFailed() || state.isCancelled();
}

// Fills in the parts left empty.
MirrorHostSession::Parts withDefaults(MirrorHostSession::Parts parts) {
  // The session calls both factories without testing them, and parts_ is const, so the gaps have
  // to be filled before it is stored.
  if (!parts.makeListener) {
    parts.makeListener = [](const MirrorSessionValues& values) -> std::shared_ptr<MirrorHostListening> {
      return NetworkHostListener::create(values);
    };
  }
  if (!parts.makeEncoder) {
    parts.makeEncoder = [](const MirrorEncoderSettings& settings) -> std::shared_ptr<MirrorHostEncoding> {
      return std::make_shared<MirrorEncoder>(settings);
    };
  }
  return parts;
}

}  // namespace

// The volume queue, clock and timers stay empty here; the constructor puts the shared or default
// ones in their place.
MirrorHostSession::Services MirrorHostSession::Services::of(const HostServices& host) {
  Services services;
  services.desktop = host.desktop();
  services.encoderLongEdge = host.encoderLongEdge();
  services.clipboard = std::make_shared<SystemHostClipboard>(host.generalClipboard());
  // Asked anew at each call, so a permission granted or withdrawn while the session runs is
  // noticed.
  services.accessibilityTrusted = [permissions = host.permissions()] {
    return permissions.accessibilityTrusted();
  };
  services.keyRepeat = [input = host.input()] { return mirrorSystemKeyRepeat(input); };
  return services;
}

std::shared_ptr<MirrorHostSession> MirrorHostSession::create(Parameters parameters) {
  // The constructor dereferences the desktop in its initializers, so this test has to come before
  // it.
  if (!parameters.services.desktop) throw std::invalid_argument("a host session needs the desktop it hosts");
  // Its owner lets go of it on the owner's thread; it ends on its queue all the same.
  auto* session = new MirrorHostSession(std::move(parameters));
  return platform::destroyedOnQueue(session, session->queue_);
}

// Members are initialized in the order the header declares them, not the order written here. The
// parts rely on it: queue_, clock_, timers_ and inputBlock_ come before them all, input_ before
// the clipboard, volume and control parts, and volume_ before control_, which takes it. Reordering
// the declarations would hand out empty pointers.
MirrorHostSession::MirrorHostSession(Parameters parameters)
    : values_(std::move(parameters.values)),
      settings_(parameters.settings),
      services_(std::move(parameters.services)),
      callbacks_(std::move(parameters.callbacks)),
      pairing_(std::move(parameters.pairing)),
      parts_(withDefaults(std::move(parameters.parts))),
      queue_(platform::DispatchQueue::create("mirror.host")),
      clock_(services_.clock ? services_.clock : platform::SystemClock::shared()),
      timers_(services_.timers ? services_.timers : mirrorDispatchTimers()),
      pairingOffer_(MirrorHostPairingOffer::create({queue_, clock_, services_.form})),
      capture_(services_.desktop->makeCapture()),
      input_(std::move(parameters.input)),
      clipboardSession_(HostClipboardSession::create({
          queue_,
          platform::DispatchQueue::create("mirror.host.clipboard"),
          services_.clipboard ? services_.clipboard
                              : std::make_shared<SystemHostClipboard>(SystemHostClipboard::general(nullptr)),
          input_ != nullptr,
          services_.accessibilityTrusted,
          MirrorClipboardMessage::idleTimeout,
          timers_,
      })),
      volume_(MirrorHostVolume::create({
          queue_,
          services_.volumeQueue ? services_.volumeQueue : mirrorVolumeQueue(),
          input_,
          inputBlock_,
          services_.desktop->offersInput(),
          timers_,
      })),
      control_(MirrorHostControl::create({
          queue_,
          input_,
          services_.desktop->offersInput(),
          inputBlock_,
          volume_,
          services_.keyRepeat,
          clock_,
          timers_,
      })) {}

MirrorHostSession::~MirrorHostSession() {
  // Being on the queue already lets stopSync run directly. Weak references to the session have
  // expired by now, so handlers that fire during this stop do nothing.
  platform::checkDestroyedOnQueue(*queue_, "MirrorHostSession");
  // The same teardown as an owner's stop, in the same order, before any member goes.
  stopSync();
}

void MirrorHostSession::log(const std::string& line) const {
  if (callbacks_.onLog) callbacks_.onLog(line);
}

void MirrorHostSession::send(const MirrorMessage& message) const {
  // Without a channel, before adoption and after a stop, the message is dropped, so callers need
  // not test for one.
  if (channel_) channel_->send(message);
}

// Start.

void MirrorHostSession::start(MirrorCaptureSource source, StartCompletion completion) {
  // The completion is answered even if the session is gone by the time the block runs. The lambda
  // is mutable so that the completion can be moved out of it.
  queue_->async([weak = weak_from_this(), source, completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) {
      if (completion) completion(Result<MirrorSessionValues, StartError>::failure(StartError::cancelled()));
      return;
    }
    self->beginListening(source, std::move(completion));
  });
}

void MirrorHostSession::beginListening(MirrorCaptureSource source, StartCompletion completion) {
  using Outcome = Result<MirrorSessionValues, StartError>;
  // A set source_ marks a session already started or adopted. A second start is answered with
  // cancelled and leaves the first one untouched.
  if (stopping_ || source_) {
    if (completion) completion(Outcome::failure(StartError::cancelled()));
    return;
  }
  std::shared_ptr<MirrorHostListening> listener;
  try {
    listener = parts_.makeListener(values_);
  } catch (const MirrorHostListenerError& error) {
    if (completion) completion(Outcome::failure(StartError::listenerCreation(error.what())));
    return;
  }
  // Set only after the listener was made, so a failed creation leaves the session free to be
  // started again.
  source_ = source;
  listener_ = listener;
  // Kept until the listener is ready or fails, or the session stops, whichever comes first.
  opening_ = std::move(completion);
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  admission_ = MirrorHostAdmission::create({
      queue_,
      timers_,
      [weak](const std::shared_ptr<MirrorHostChannel>& channel, MirrorMessage message) {
        if (auto self = weak.lock()) self->candidateSpoke(channel, std::move(message));
      },
  });
  // Both handlers are in place before the listener starts, so no connection or state change is
  // missed. A connection that arrives once the admission is gone is cancelled.
  listener->setChannelHandler([admission = std::weak_ptr<MirrorHostAdmission>(admission_)](
                                  const std::shared_ptr<MirrorHostChannel>& channel) {
    if (auto target = admission.lock()) return target->add(channel);
    channel->cancel();
  });
  listener->setStateHandler([weak](const platform::NetListenerState& state) {
    if (auto self = weak.lock()) self->listenerStateChanged(state);
  });
  listener->start(queue_);
}

void MirrorHostSession::listenerStateChanged(const platform::NetListenerState& state) {
  using Outcome = Result<MirrorSessionValues, StartError>;
  if (stopping_) return;
  log("Listener " + listenerStateText(state));
  if (const auto* error = state.error()) {
    // Emptied before it is called: endConnection below runs stop(), which would otherwise answer
    // the same completion again with cancelled.
    if (auto opening = std::exchange(opening_, nullptr))
      opening(Outcome::failure(StartError::listenerFailed(*error)));
    return endConnection();
  }
  if (state.isReady()) {
    auto opening = std::exchange(opening_, nullptr);
    // A further ready state finds no completion left and changes nothing.
    if (!opening) return;
    if (pairing_) pairingOffer_->open(pairing_->window);
    const auto port = listener_ ? listener_->port() : std::nullopt;
    if (!port) {
      opening(Outcome::failure(StartError::cancelled()));
      return endConnection();
    }
    // values_ stays as it was handed in; only the copy given to the owner carries the bound port.
    MirrorSessionValues bound = values_;
    bound.port = *port;
    return opening(Outcome::success(std::move(bound)));
  }
  // Reached when the listener is cancelled from elsewhere, since stop() removes this handler
  // before it cancels.
  if (state.isCancelled()) endConnection();
}

// Adoption.

void MirrorHostSession::candidateSpoke(const std::shared_ptr<MirrorHostChannel>& channel,
                                       MirrorMessage message) {
  // Only one candidate wins: once channel_ is set, a message from another one is ignored.
  if (stopping_ || channel_) return;
  // The first message of any candidate adopts it; its quality holds for the whole session.
  if (const auto* introduction = std::get_if<MirrorMessage::Introduction>(&message.value)) {
    // Applied before adopt, which passes settings_ to the frame pipeline. An introduction that
    // comes later no longer changes the quality.
    if (introduction->introduction.quality)
      settings_ = settings_.adjusted(*introduction->introduction.quality);
  }
  adopt(channel);
  // Adopting can end the session on the spot, for instance when onConnected calls stopSync.
  // channel_ is then empty, and installing handlers on the cancelled channel would be wrong.
  if (channel != channel_) return;
  listenTo(channel);
  // This message reached the session through the admission, not through the handler just
  // installed, so it is passed on by hand.
  handleMessage(std::move(message));
}

void MirrorHostSession::listenTo(const std::shared_ptr<MirrorHostChannel>& channel) {
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<MirrorHostChannel> weakChannel = channel;
  // The session owns the channel and the channel owns its handlers, so strong captures of either
  // would form a cycle that keeps both alive.
  channel->setStateHandler([weak, weakChannel](const platform::NetConnectionState& state) {
    auto self = weak.lock();
    auto channel = weakChannel.lock();
    // The comparison with channel_ keeps a late state of a channel that was already let go from
    // ending the session.
    if (self && channel && endsChannel(state) && channel == self->channel_) self->endConnection();
  });
  channel->setMessageHandler([weak, weakChannel](MirrorMessage message) {
    auto self = weak.lock();
    auto channel = weakChannel.lock();
    if (self && channel && !self->stopping_ && channel == self->channel_)
      self->handleMessage(std::move(message));
  });
}

void MirrorHostSession::adopt(const std::shared_ptr<MirrorHostChannel>& channel) {
  if (!source_) return;
  // Set first, because send() below goes through it.
  channel_ = channel;
  if (admission_) admission_->adopted(channel);
  log("Connection " + channel->endpointDescription());
  if (callbacks_.onConnected) callbacks_.onConnected();
  clipboardSession_->setChannel(channel);
  clipboardSession_->advertise();
  volume_->setChannel(channel);
  pairingOffer_->setChannel(channel);
  // A viewer without control is told so at once; one that has it gets no message here.
  if (!control_->controlled()) send(MirrorMessage::control(false));
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  // The closures hold the desktop itself, so they do not need the session to be alive.
  const std::shared_ptr<const MirrorHostDesktop> desktop = services_.desktop;
  displays_ = MirrorHostDisplays::create({
      queue_,
      channel,
      [desktop] { return desktop->displays(); },
      [desktop](const MirrorCaptureSource& source) { return desktop->screenRect(source); },
      desktop->displayWatchers(),
      inputBlock_,
      captureLongEdge(),
      [weak](const std::string& reason) {
        if (auto self = weak.lock()) self->endBecause(reason);
      },
  });
  frames_ = MirrorHostFramePipeline::create({
      queue_,
      channel,
      settings_,
      parts_.makeEncoder,
      parts_.idleRefresh,
      timers_,
  });
  // Last, so that displays_ and frames_ already exist when capture begins.
  startCapture();
}

// Dispatch.

void MirrorHostSession::handleMessage(MirrorMessage message) {
  // Set by a message of any kind. If a viewer sends a key frame request and then its introduction,
  // seenBefore is true for the introduction, which then only asks for a key frame.
  const bool seenBefore = std::exchange(seenFirstMessage_, true);
  std::visit(Overloaded{
                 [this](MirrorMessage::Volume& volume) { volume_->handle(volume.message); },
                 [this](MirrorMessage::FrameAck& ack) {
                   // An acknowledgement that carries a clipboard part belongs to the clipboard
                   // exchange and does not count as a frame acknowledged.
                   if (ack.clipboard) return clipboardSession_->handle(*ack.clipboard);
                   if (frames_) frames_->acknowledged();
                 },
                 [this](MirrorMessage::Input& input) { handleInput(input.event); },
                 [this, seenBefore](MirrorMessage::Introduction& introduction) {
                   handleIntroduction(introduction.introduction, seenBefore);
                 },
                 [this](MirrorMessage::Pairing& pairing) { handlePairing(pairing.message); },
                 [this](MirrorMessage::KeyFrameRequest&) { requestKeyFrame(); },
                 [this](MirrorMessage::TakeControl&) {
                   // This only passes the wish on to the owner; control does not change here. The
                   // request is dropped when the viewer already has control or none is on offer.
                   if (!control_->controlled() && control_->controlOffered() && callbacks_.onTakeControl)
                     callbacks_.onTakeControl();
                 },
                 // Only a host sends these.
                 [](MirrorMessage::Video&) {},
                 [](MirrorMessage::Displays&) {},
                 [](MirrorMessage::Control&) {},
             },
             message.value);
}

void MirrorHostSession::handlePairing(const MirrorPairingMessage& message) {
  std::visit(Overloaded{
                 [this](const MirrorPairingMessage::Accept& accept) {
                   acceptPairing(accept.pair, accept.publicKey);
                 },
                 [this](const MirrorPairingMessage::Unpair&) {
                   // Without a proven pair the request is ignored and the connection stays open.
                   if (!pairingOffer_->provenPair()) return;
                   // A copy, so the bytes handed to the owner do not depend on the pairing offer,
                   // which is detached when the session stops. The owner hears of the unpairing
                   // before onEnded.
                   const Bytes pair = *pairingOffer_->provenPair();
                   if (callbacks_.onUnpair) callbacks_.onUnpair(pair);
                   endConnection();
                 },
                 // A host sends these, or they belong to the pair listener
                 // before a session exists: nothing to do here.
                 [](const MirrorPairingMessage::Offer&) {},
                 [](const MirrorPairingMessage::Addresses&) {},
                 [](const MirrorPairingMessage::Stored&) {},
                 [](const MirrorPairingMessage::Form&) {},
                 [](const MirrorPairingMessage::Busy&) {},
             },
             message.value);
}

void MirrorHostSession::handleIntroduction(const MirrorIntroduction& introduction, bool seenBefore) {
  // Every introduction gets a key frame, a repeated one too; the rest is for an introduction that
  // is the very first message.
  requestKeyFrame();
  if (seenBefore) return;
  pairingOffer_->viewerIntroduced(introduction);
  // An offer needs both sides: a viewer that sent its pairing part and a session opened with
  // pairing values.
  if (introduction.pairing && pairing_) pairingOffer_->offer(*introduction.pairing, pairing_->mac);
  if (introduction.display && displays_ && !stopping_) displays_->listWanted();
}

void MirrorHostSession::requestKeyFrame() {
  // Either may be missing: there is no run before a capture start was made, and no pipeline before
  // a listener's connection was adopted.
  if (captureRun_) captureRun_->capture->refresh();
  if (frames_) frames_->requestKeyFrame();
}

// Stop and end.

std::shared_ptr<MirrorCaptureCleanup> MirrorHostSession::stopSync() {
  return queue_->sync([this] { return stop(); });
}

void MirrorHostSession::stopAndWait(std::function<void()> done) {
  auto cleanup = stopSync();
  // No capture was ever started, so there is nothing to wait for and `done` runs before this call
  // returns.
  if (!cleanup) {
    if (done) done();
    return;
  }
  cleanup->whenFinished([done = std::move(done)](const MirrorCaptureCleanup::Outcome&) {
    if (done) done();
  });
}

bool MirrorHostSession::stoppedWithCapture() {
  return queue_->sync([this] { return stopping_ && captureRun_ != nullptr; });
}

std::shared_ptr<MirrorCaptureCleanup> MirrorHostSession::stop() {
  // A repeated stop skips the teardown but still asks for the cleanup, so a later caller also gets
  // something to wait on.
  if (stopping_) return captureCleanup();
  // Set before anything else, because the completion called below is the owner's code and may call
  // stop again; that call then returns at the line above.
  stopping_ = true;
  control_->releaseHeld();
  // A start still waiting for its listener is answered here, so its completion is not lost.
  if (auto opening = std::exchange(opening_, nullptr)) {
    opening(Result<MirrorSessionValues, StartError>::failure(StartError::cancelled()));
  }
  if (auto listener = std::exchange(listener_, nullptr)) {
    // Handlers are removed before the cancel, so that the cancellation does not come back as a
    // state change. The channel below is treated the same way.
    listener->setChannelHandler(nullptr);
    listener->setStateHandler(nullptr);
    listener->cancel();
  }
  if (admission_) admission_->close();
  if (displays_) displays_->stop();
  // channel_ is empty from here on, so whatever the remaining steps send through send() is
  // dropped.
  if (auto channel = std::exchange(channel_, nullptr)) {
    channel->setStateHandler(nullptr);
    channel->setMessageHandler(nullptr);
    channel->cancel();
  }
  volume_->detach();
  pairingOffer_->detach();
  clipboardSession_->detach();
  if (frames_) frames_->stop();
  // Once a start was made, the run's capture is the one to silence; before that it is capture_.
  // The handlers go before the cleanup is requested, so late frames and stop reports do not reach
  // the session.
  if (captureRun_) {
    captureRun_->capture->setFrameHandler(nullptr);
    captureRun_->capture->setStopHandler(nullptr);
  } else if (capture_) {
    capture_->setFrameHandler(nullptr);
    capture_->setStopHandler(nullptr);
  }
  return captureCleanup();
}

void MirrorHostSession::endConnection() {
  if (stopping_) return;
  // stop() sets stopping_, so a second ending returns at the test above and onEnded is called at
  // most once. The log line comes before onEnded, which is always queued.
  auto cleanup = stop();
  log("Connection ended");
  endAfter(std::move(cleanup));
}

void MirrorHostSession::endBecause(const std::string& reason) {
  // Tested here as well as in endConnection, so that no reason is logged for a session that is
  // already stopping.
  if (stopping_) return;
  log(reason);
  endConnection();
}

void MirrorHostSession::endAfter(const std::shared_ptr<MirrorCaptureCleanup>& cleanup) {
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  // The capture's stop may finish on another thread, so onEnded hops back to the queue. With no
  // cleanup it is queued all the same and never runs inside the call that ended the session. If
  // the owner has released the session by then, nothing is called.
  auto ended = [weak, queue] {
    auto target = queue.lock();
    if (!target) return;
    target->async([weak] {
      auto self = weak.lock();
      if (self && self->callbacks_.onEnded) self->callbacks_.onEnded();
    });
  };
  if (!cleanup) return ended();
  // The outcome is ignored: a failed capture stop also counts as the end.
  cleanup->whenFinished([ended](const MirrorCaptureCleanup::Outcome&) { ended(); });
}

}  // namespace velmoria
