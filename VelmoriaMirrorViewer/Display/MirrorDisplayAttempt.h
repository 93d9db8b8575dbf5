#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirrorViewer/Display/MirrorInputSurface.h"
#include "VelmoriaMirrorViewer/Session/MirrorAttemptSession.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

namespace platform {
class MainQueue;
class MainTimer;
class MainTimers;
}  // namespace platform
class MirrorDisplayReadinessObservation;

// The connection attempts of a display controller, one at a time: each
// attempt's identifier, session and layer, the screen deadline of a
// connected attempt whose picture stays away, and how the attempt ended.
// It runs on the main thread, as its controller does.
//
// Sessions, layers and timers reach the part through main-thread work that
// holds the controller weakly (Link::lifetime) and carries the identifier
// of its attempt; work of an earlier attempt, or of a controller that is
// gone, does nothing.
class MirrorDisplayAttempt {
 public:
  enum class State : std::uint8_t { idle, connecting, connected, failed, ended };

  // Why an attempt failed or ended, when the host or the network said so.
  // pairingNotStored: the connection ended while the host still had to
  // store the pairing, which it did not keep (the pairing-missed flag).
  enum class Reason : std::uint8_t { none, busy, forgotten, everyAddressRefused, pairingNotStored };

  // How an attempt ends (finish).
  struct Ending {
    // The screen deadline passed.
    bool timedOut = false;
    // The end may tell that the host cannot show what was asked for (when
    // its transport had connected).
    bool checkDisplays = false;
    // Its flag is raised before the state changes, so that whoever watches
    // the state reads both.
    Reason reason = Reason::none;
  };

  // What the part needs of the controller around it. Each step is called on
  // the main thread, in the order an attempt takes them.
  class Link {
   public:
    virtual ~Link() = default;
    // Expires when the controller goes, before the part does; locked on the
    // main thread while the part's posted work and its deadline run.
    virtual std::weak_ptr<const void> lifetime() const = 0;
    // A new attempt has its identifier; its state turns connecting next.
    virtual void attemptBegan() = 0;
    // The attempt ends, its session still there: let go of the user's input
    // and of what the host said.
    virtual void attemptEnding() = 0;
    // The session is stopped and the attempt's flags are down; the state
    // turns idle next.
    virtual void attemptStopped() = 0;
    // The attempt's picture leaves the window (an end that does not keep the
    // layer), just before the layer is unhosted.
    virtual void pictureDropped() = 0;
    // The attempt `finish` ends is about to be torn down; `checkDisplays`
    // when its transport was up and its end may tell about the displays.
    virtual void attemptFinishing(bool checkDisplays) = 0;
    // The layer shows a picture; `hostLayer` hosts the attempt's layer.
    virtual void pictureShown(const std::function<void()>& hostLayer) = 0;
    // The picture was lost: let go of everything the user holds on the host.
    virtual void releaseInput() = 0;
    // Whether the picture is connected changed, or may have.
    virtual void reevaluateRole() = 0;
    // The machine sleeps: no screen deadline starts until the wake.
    virtual bool isMachineAsleep() const = 0;
  };

  // What the part is made with; every service is used on the main thread.
  struct Parameters {
    // Makes each attempt's layer and hosts it; required.
    std::shared_ptr<MirrorInputSurface> input;
    // The screen deadline runs on them; required.
    std::shared_ptr<platform::MainTimers> timers;
    // Where the reports of sessions and layers are posted; required.
    std::shared_ptr<platform::MainQueue> mainQueue;
    // Makes the session of each attempt; none: MirrorViewerSession::create.
    std::function<std::shared_ptr<MirrorAttemptSession>(MirrorViewerSession::Parameters parameters)>
        makeSession;
    // How long a connected attempt may wait for its picture.
    std::chrono::nanoseconds screenTimeout = std::chrono::seconds(10);
  };

  // `registrar` announces the observed fields below; `link` outlives the part.
  MirrorDisplayAttempt(const ObservationRegistrar& registrar, Link& link, Parameters parameters);
  // Stops the current session; nothing it or its layer reports arrives.
  ~MirrorDisplayAttempt();
  MirrorDisplayAttempt(const MirrorDisplayAttempt&) = delete;
  MirrorDisplayAttempt& operator=(const MirrorDisplayAttempt&) = delete;

  const Observed<State>& state() const { return state_; }
  const Observed<bool>& isTransportConnected() const { return isTransportConnected_; }
  const Observed<bool>& didTimeOutWaitingForScreen() const { return didTimeOutWaitingForScreen_; }
  const Observed<bool>& isMacBusy() const { return isMacBusy_; }
  const Observed<bool>& isPairForgotten() const { return isPairForgotten_; }
  const Observed<bool>& isEveryAddressRefused() const { return isEveryAddressRefused_; }
  const Observed<bool>& pairingMissed() const { return pairingMissed_; }
  const Observed<MirrorContentSize>& screenSize() const { return screenSize_; }
  const Observed<bool>& screenReady() const { return screenReady_; }

  void setPairingMissed(bool value) { pairingMissed_.set(value); }

  // The current attempt and its session; none between attempts.
  std::optional<std::uint64_t> current() const { return id_; }
  MirrorAttemptSession* session() const { return session_.get(); }

  // Ends the current attempt and begins the next, connecting, with a layer
  // of its own; `keepLayer` leaves the old picture up (and hosted) until
  // the new one is shown. Returns the new attempt's identifier.
  std::uint64_t begin(bool keepLayer);
  // Posts `work` to the main thread, to run only while the controller lives
  // and `id` is still the current attempt; callable from any thread.
  using Relay = std::function<void(std::function<void()> work)>;
  Relay relay(std::uint64_t id);
  // Makes and starts the session of the attempt begun last, with the
  // attempt's layer as its sink; the attempt's own reports (connection,
  // content size, the end and its reasons) are set into `parameters`.
  void start(MirrorViewerSession::Parameters parameters);
  // Hands one event to the current session; dropped between attempts.
  void transmit(const MirrorInputEvent& event);

  // Checks the picture again: connected once the transport is up and a
  // sized picture is shown, else connecting with the screen deadline.
  void evaluateScreen();
  void stopScreenDeadline();

  // Ends the current attempt, if any, without a final state: idle.
  void end(bool keepLayer);
  // The same, asking the host to forget the pair instead of only stopping.
  void endUnpairing();
  // The attempt counts as ended without one (after end).
  void markEnded() { state_.set(State::ended); }

 private:
  void finish(std::optional<std::uint64_t> id, State finalState, Ending ending);
  // end, leaving `kept` (one of the flags) as it is.
  void end(bool keepLayer, const Observed<bool>* kept);
  void readinessChanged(bool ready);
  void contentSizeChanged(MirrorContentSize size);
  void startScreenDeadline();
  Observed<bool>* flagFor(Reason reason);

  Link& link_;
  const Parameters parameters_;
  Observed<State> state_;
  Observed<bool> isTransportConnected_;
  Observed<bool> didTimeOutWaitingForScreen_;
  Observed<bool> isMacBusy_;
  Observed<bool> isPairForgotten_;
  Observed<bool> isEveryAddressRefused_;
  Observed<bool> pairingMissed_;
  Observed<MirrorContentSize> screenSize_;
  Observed<bool> screenReady_;
  // Set by the session's report just before its race ends without a channel.
  bool raceRefusedEverywhere_ = false;
  // Set by the session's report just before its channel's end, when the
  // host had not stored the pairing by then.
  bool pairingNotStored_ = false;
  // Attempt identifiers: a counter in place of a random one, never reused.
  std::optional<std::uint64_t> id_;
  std::uint64_t nextID_ = 1;
  std::shared_ptr<MirrorPresentationSink> layer_;
  std::shared_ptr<MirrorAttemptSession> session_;
  // Hands one event to the current session; none between attempts.
  std::function<void(const MirrorInputEvent& event)> transmit_;
  std::unique_ptr<MirrorDisplayReadinessObservation> readinessObservation_;
  std::unique_ptr<platform::MainTimer> screenDeadline_;
};

}  // namespace velmoria
