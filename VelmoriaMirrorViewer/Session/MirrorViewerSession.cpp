// Creation, the public operations, the routes and attaching the channel.
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"

#include <type_traits>
#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaPlatform/Dispatch/ContinuousSchedule.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/SystemClock.h"

namespace velmoria {

namespace {

// A null queue means the caller leaves the choice to the session, which then gets its own queue
// under the label.
std::shared_ptr<platform::DispatchQueue> queueOr(std::shared_ptr<platform::DispatchQueue> given,
                                                 const char* label) {
  return given ? std::move(given) : platform::DispatchQueue::create(label);
}

}  // namespace

// The decoder's handlers are set here and not in the constructor, because a weak pointer to the
// session exists only once a shared_ptr owns it.
std::shared_ptr<MirrorViewerSession> MirrorViewerSession::create(Parameters parameters) {
  std::shared_ptr<MirrorViewerSession> session(new MirrorViewerSession(std::move(parameters)));
  // The decoder reaches the host through the session's channel and the owner
  // through its callback; both only while the session lives.
  std::weak_ptr<MirrorViewerSession> weak = session;
  session->decoder_->onKeyFrameRequest = [weak] {
    if (auto self = weak.lock()) self->send(MirrorMessage::keyFrameRequest());
  };
  session->decoder_->onContentSize = [weak](std::int32_t width, std::int32_t height) {
    auto self = weak.lock();
    // The other two handlers leave the stopped check to send; this one calls the owner directly
    // and has to make it itself.
    if (self && !self->stopped_ && self->callbacks_.onContentSize)
      self->callbacks_.onContentSize(width, height);
  };
  session->decoder_->onFrameFinished = [weak] {
    if (auto self = weak.lock()) self->send(MirrorMessage::frameAck());
  };
  return session;
}

// Members are initialised in the order the class declares them, not in the order of this list, so
// queue_ must be declared before route_, schedule_ and decoder_, which all use it. The parameters
// are taken apart by moves on the way: whatever a later initialiser still reads must not have been
// moved out by an earlier one. A schedule given in the settings wins, and the clock setting then
// goes unused.
MirrorViewerSession::MirrorViewerSession(Parameters parameters)
    : callbacks_(std::move(parameters.callbacks)),
      queue_(queueOr(std::move(parameters.settings.queue), "mirror.viewer")),
      clipboard_(ViewerClipboardSession::create(
          queueOr(std::move(parameters.settings.clipboardQueue), "mirror.viewer.clipboard"),
          parameters.settings.clipboardIdleTimeout, std::move(parameters.settings.clipboardSchedule))),
      route_(std::visit(
          [&](auto& route) -> Route {
            // A route of plain values becomes a race; the other kind becomes a dial for a known
            // pair, which is handed the display, quality, form byte and name up front.
            if constexpr (std::is_same_v<std::decay_t<decltype(route)>, ValuesRoute>) {
              return MirrorRace::create(
                  std::move(route.values), queue_,
                  {.timeout = parameters.settings.routeTimeout, .grace = parameters.settings.raceGrace},
                  std::move(parameters.settings.raceSchedule));
            } else {
              MirrorPairDial::Parameters dial;
              dial.pair = std::move(route.pair);
              dial.attempt = MirrorPairDial::newAttempt();
              dial.display = route.display;
              dial.showAll = route.showAll;
              dial.viewing = route.viewing;
              dial.quality = route.quality;
              dial.formByte = parameters.formByte;
              // Copied, not moved, since name_ takes the original further down.
              dial.name = parameters.name;
              dial.queue = queue_;
              dial.timeout = parameters.settings.routeTimeout;
              dial.lookup = std::move(route.lookup);
              dial.settings = std::move(parameters.settings.dial);
              return MirrorPairDial::create(std::move(dial));
            }
          },
          parameters.route)),
      schedule_(parameters.settings.schedule
                    ? std::move(parameters.settings.schedule)
                    : Schedule(platform::continuousSchedule(queue_, parameters.settings.clock
                                                                        ? std::move(parameters.settings.clock)
                                                                        : platform::SystemClock::shared()))),
      unpairLimit_(parameters.settings.unpairLimit),
      pairingGrace_([&]() -> std::optional<Seconds> {
        // Still readable after the race was built: only the route's values member was moved out.
        // Without a pairing there is no grace, and watchPairing then does nothing.
        const auto* values = std::get_if<ValuesRoute>(&parameters.route);
        if (values && values->pairing) return parameters.settings.pairingGrace;
        return std::nullopt;
      }()),
      quality_([&] {
        const auto* values = std::get_if<ValuesRoute>(&parameters.route);
        // The standard quality for a dial is only a filler: the dial got its own above, and
        // quality_ is read only by sendIntroduction, which belongs to the race route.
        return values ? values->quality : MirrorQuality::standard;
      }()),
      formByte_(parameters.formByte),
      name_(std::move(parameters.name)),
      decoder_(MirrorViewerDecoder::create(queue_, std::move(parameters.sink),
                                           std::move(parameters.settings.decoder))) {
  if (const auto* values = std::get_if<ValuesRoute>(&parameters.route); values && values->pairing) {
    pairing_.emplace(*values->pairing);
  }
}

MirrorViewerSession::~MirrorViewerSession() {
  // An owner that dropped the session without stopping it: nothing may keep
  // running for it. No task of the queue holds the session any more, so its
  // fields can be read here; only thread-safe calls are made.
  clipboard_->close();
  // The stop step resets channel_, so this applies only to a session that was never stopped.
  if (channel_) channel_->cancel();
  if (const auto* race = std::get_if<std::shared_ptr<MirrorRace>>(&route_)) {
    // The cancel hops onto the queue holding the race weakly; the task after
    // it keeps the race alive until the cancel has run.
    (*race)->cancel();
    queue_->async([race = *race] {});
  }
  // A dial cancels its connections itself when it goes.
}

// Moves work onto the queue, where the session's fields are read and changed without a lock. The
// task holds the session strongly, so it outlives its owner's last reference until the work has
// run. It needs a live shared_ptr, so neither the constructor nor the destructor may call it.
void MirrorViewerSession::hop(std::function<void(MirrorViewerSession&)> work) {
  queue_->async([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void MirrorViewerSession::start() {
  hop([](MirrorViewerSession& self) { self.startOnQueue(); });
}

void MirrorViewerSession::sendInput(MirrorInputEvent event) {
  // Mutable so that the event can be moved out of the closure, which runs just once.
  hop([event = std::move(event)](MirrorViewerSession& self) mutable {
    self.send(MirrorMessage::input(std::move(event)));
  });
}

void MirrorViewerSession::takeControl() {
  hop([](MirrorViewerSession& self) { self.send(MirrorMessage::takeControl()); });
}

// Only a failed send is answered here, with a false result under the same id, so that the owner
// does not wait for a reply that cannot come. After a successful send the host's own volume
// message arrives through received.
void MirrorViewerSession::requestVolume(MirrorVolumeAction action, std::uint32_t id) {
  hop([action, id](MirrorViewerSession& self) {
    if (self.stopped_ || !self.channel_) return;
    self.channel_->send(MirrorMessage::volume(MirrorVolumeMessage::request(id, action)),
                        [weak = self.weak_from_this(), id](const Result<void, platform::NetError>& result) {
                          if (result) return;
                          auto session = weak.lock();
                          if (!session || session->stopped_ || !session->callbacks_.onVolume) return;
                          session->callbacks_.onVolume(MirrorVolumeMessage::result(id, false));
                        });
  });
}

// The order of the tests matters: started_ stays true after the route has finished and after a
// stop, so it is asked last. A session stopped before it was started reads as stopped.
MirrorViewerSession::State MirrorViewerSession::state() const {
  if (stopped_) return State::stopped;
  if (channel_) return State::attached;
  return started_ ? State::routing : State::created;
}

void MirrorViewerSession::startOnQueue() {
  // A second start, or a start queued behind a stop, does nothing; a session runs its route once.
  if (started_ || stopped_) return;
  started_ = true;
  std::weak_ptr<MirrorViewerSession> weak = weak_from_this();
  std::visit(
      [&](const auto& route) {
        if constexpr (std::is_same_v<std::decay_t<decltype(route)>, std::shared_ptr<MirrorRace>>) {
          route->start([weak](const std::shared_ptr<MirrorChannel>& channel) {
            if (auto self = weak.lock()) {
              self->raceFinished(channel);
            } else if (channel) {
              // The session went away while the route was running, so nobody else is left to close
              // the connection it won.
              channel->cancel();
            }
          });
        } else {
          route->start([weak](MirrorPairDialOutcome outcome) {
            if (auto self = weak.lock()) {
              self->dialFinished(std::move(outcome));
            } else if (auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&outcome.value)) {
              connected->channel->cancel();
            }
          });
        }
      },
      route_);
}

// A null channel means the race was lost. The refusal is reported before attach, which then
// reports the failed connection and stops the session, so the owner hears the reason first.
void MirrorViewerSession::raceFinished(const std::shared_ptr<MirrorChannel>& channel) {
  if (!channel && !stopped_ && callbacks_.onEveryAddressRefused) {
    if (const auto* race = std::get_if<std::shared_ptr<MirrorRace>>(&route_);
        race != nullptr && *race && (*race)->everyAddressRefused())
      callbacks_.onEveryAddressRefused();
  }
  attach(channel);
}

// Only a connected dial leads to attach. Busy and forgotten stop the session before telling the
// owner, and do not call onConnected; any other outcome is reported as a plain failed connection.
void MirrorViewerSession::dialFinished(MirrorPairDialOutcome outcome) {
  std::visit(
      [this](auto& value) {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, MirrorPairDialOutcome::Connected>) {
          if (stopped_) {
            value.channel->cancel();
            return;
          }
          // The dial needs no further handshake on this session. With proven_ set, unpair sends
          // its message to the host instead of just stopping.
          proven_ = true;
          if (callbacks_.onAddresses) callbacks_.onAddresses(value.addresses);
          attach(std::move(value.channel));
        } else if constexpr (std::is_same_v<Case, MirrorPairDialOutcome::Busy>) {
          if (stopped_) return;
          stopStep();
          if (callbacks_.onBusy) callbacks_.onBusy();
        } else if constexpr (std::is_same_v<Case, MirrorPairDialOutcome::Forgotten>) {
          if (stopped_) return;
          stopStep();
          if (callbacks_.onForgotten) callbacks_.onForgotten();
        } else {
          if (stopped_) return;
          if (callbacks_.onConnected) callbacks_.onConnected(false);
          stopStep();
        }
      },
      outcome.value);
}

// Takes the route's result, on the queue. A channel that arrives after the stop is cancelled, and
// a null one ends the session as a failed connection. Otherwise the session keeps the channel,
// connects the clipboard, tells the owner, installs its handlers and sends its first messages.
void MirrorViewerSession::attach(const std::shared_ptr<MirrorChannel>& channel) {
  if (stopped_) {
    if (channel) channel->cancel();
    return;
  }
  if (!channel) {
    if (callbacks_.onConnected) callbacks_.onConnected(false);
    stopStep();
    return;
  }
  channel_ = channel;

  // Both closures capture a weak channel or a copy of the callback, not the session, so the
  // clipboard session can call them without touching fields that belong to queue_.
  clipboard_->attach(
      [weakChannel = std::weak_ptr<MirrorChannel>(channel)](
          MirrorClipboardMessage message, ViewerClipboardSession::SendCompletion completion) {
        // A channel that is gone drops the message; its completion never runs.
        if (auto live = weakChannel.lock())
          live->send(MirrorMessage::clipboard(std::move(message)), std::move(completion));
      },
      [capability = callbacks_.onClipboardCapability](ViewerClipboardSession::HostCapability value) {
        if (capability) capability(value);
      });

  // An owner that calls stop from this callback only queues the stop step, so the lines below
  // still find the channel in place.
  if (callbacks_.onConnected) callbacks_.onConnected(true);

  // Replaced here, within the route's completion: the channel reads its
  // message handler afresh for every frame, so frames that came in the same
  // batch as the one that finished the route reach the session.
  std::weak_ptr<MirrorViewerSession> weak = weak_from_this();
  // The session owns the channel, so a strong capture in its handlers would keep both alive in a
  // cycle.
  channel->onState = [weak](const platform::NetConnectionState& state) {
    if (auto self = weak.lock()) self->channelStateChanged(state);
  };
  channel->onMessage = [weak](MirrorMessage message) {
    if (auto self = weak.lock()) self->received(std::move(message));
  };

  // Only a race needs an opening message: the introduction when pairing, otherwise a request for a
  // key frame. A dial was already given what to ask for.
  if (std::holds_alternative<std::shared_ptr<MirrorRace>>(route_)) {
    if (pairing_) {
      sendIntroduction();
    } else {
      send(MirrorMessage::keyFrameRequest());
    }
  }
  // Sent on both routes, and after the opening message on a raced channel.
  send(MirrorMessage::volume(MirrorVolumeMessage::subscribe()));
}

// Precondition: pairing_ is set, as it is dereferenced unchecked; attach tests it before calling.
void MirrorViewerSession::sendIntroduction() {
  MirrorIntroduction introduction;
  introduction.pairing = pairing_->kind;
  // Display 0 asks for the host's main display and says this viewer reads
  // display lists.
  introduction.display = 0;
  // The field stays unset for the standard quality, so only a differing choice is put in the
  // message.
  if (quality_ != MirrorQuality::standard) introduction.quality = quality_;
  introduction.formByte = formByte_;
  introduction.name = name_;
  send(MirrorMessage::introduction(std::move(introduction)));
}

// To be called on the queue. Nothing is kept for later: input sent while the route is still
// running, or after the stop, is dropped.
void MirrorViewerSession::send(const MirrorMessage& message) {
  if (stopped_ || !channel_) return;
  channel_->send(message);
}

// stop and unpair call this on the caller's thread before they hop, so it may touch only route_,
// which is set at construction, and no field that changes on the queue.
void MirrorViewerSession::cancelRoute() {
  std::visit([](const auto& route) { route->cancel(); }, route_);
}

}  // namespace velmoria
