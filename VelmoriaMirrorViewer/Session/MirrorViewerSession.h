#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Dial/MirrorPairDial.h"
#include "VelmoriaMirror/Dial/MirrorServiceLookup.h"
#include "VelmoriaMirror/Display/MirrorDisplayList.h"
#include "VelmoriaMirror/Input/MirrorInputEvent.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePairing.h"
#include "VelmoriaMirror/Race/MirrorRace.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirror/Volume/MirrorVolumeMessage.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"
#include "VelmoriaMirrorViewer/Decoding/MirrorViewerDecoder.h"
#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationSink.h"
#include "VelmoriaMirrorViewer/Session/MirrorAttemptSession.h"
#include "VelmoriaPlatform/Net/NetConnectionState.h"

namespace velmoria {

namespace platform {
class Clock;
class DispatchQueue;
}  // namespace platform
class MirrorChannel;

// The viewer's side of one connection attempt to a host: reaches it by an
// invitation's values (a race over its addresses) or by a stored pair (the
// pair dial), attaches the winning channel, introduces itself on the values
// route and answers the pairing handshake there, hands every message from the
// host to its owner's callbacks, decodes each video frame onto the
// presentation sink and acknowledges it once decoded (or found undecodable),
// carries the clipboard session's messages, and sends input, control, volume
// and unpair messages.
//
// One session serves one attempt; reconnecting builds a new one. The owner
// hands its callbacks in with the parameters; they never change afterwards.
// All work runs on the session's own serial queue ("mirror.viewer"); the
// public operations only hop onto it, so those issued from one thread run in
// the order issued, and each hop keeps the session alive until it has run
// (an owner may stop or unpair a session and drop it at once). Callbacks run
// on the session queue, except onClipboardCapability, which runs on the
// clipboard session's queue; the owner moves them to its own thread.
//
// An attempt ends once, without a retry: the race finds no channel or the
// dial fails (onConnected(false), then the session stops); the dial is
// answered busy or finds the pair forgotten (the session stops, then onBusy
// or onForgotten); the attached channel fails or is cancelled (the session
// stops, then onPairingNotStored when its pairing was still waiting for the
// host, then onEnded). stop, unpair and requestClose end it without any
// callback, and nothing is reported after the session has stopped.
//
// Closures handed to the route, the channel, the decoder and the timers hold
// the session weakly, except the unpair send and its time limit, which keep
// it until the unpair message is out or the limit has passed. Owners stop a
// session before dropping it; one dropped unstopped cancels its connections.
class MirrorViewerSession : public MirrorAttemptSession,
                            public std::enable_shared_from_this<MirrorViewerSession> {
 public:
  using Seconds = std::chrono::duration<double>;
  // Runs `work` on the session queue after `delay`; the returned function
  // cancels it. Tests replace it to let time pass by hand.
  using Cancel = std::function<void()>;
  using Schedule = std::function<Cancel(Seconds delay, std::function<void()> work)>;

  // Where the session is in its one attempt.
  enum class State : std::uint8_t {
    created,   // start() has not run yet
    routing,   // the race or dial runs
    attached,  // a channel is attached
    stopped,   // final
  };

  // How it is made. Defined below the class, so that their member defaults
  // can be used wherever the class is complete.
  struct ValuesRoute;
  struct PairRoute;
  struct Settings;
  struct Parameters;

  // What the session tells its owner; an empty one is skipped.
  struct Callbacks {
    // The picture size of a newly made decoder.
    std::function<void(std::int32_t width, std::int32_t height)> onContentSize;
    // true: a channel was attached; false: the race found none or the dial failed.
    std::function<void(bool connected)> onConnected;
    // The attached channel failed or was cancelled.
    std::function<void()> onEnded;
    // Every volume message of the host, and result(id, false) for a request
    // that could not be sent.
    std::function<void(MirrorVolumeMessage message)> onVolume;
    // The host announced or withdrew clipboard service (clipboard queue).
    std::function<void(ViewerClipboardSession::HostCapability capability)> onClipboardCapability;
    // Values route: the host stored the pair this handshake made.
    std::function<void(MirrorDevicePair pair)> onPaired;
    // Pair route: the dial connected; where the host's pair listener is now.
    std::function<void(MirrorMacAddresses addresses)> onAddresses;
    std::function<void(MirrorMacForm form)> onForm;
    // Pair route: the host cannot take this viewer now.
    std::function<void()> onBusy;
    std::function<void(MirrorDisplayList list)> onDisplays;
    // The host granted (true) or withdrew (false) control.
    std::function<void(bool granted)> onControl;
    // Pair route: the host no longer knows the pair.
    std::function<void()> onForgotten;
    // Values route: the pairing grace passed without the host storing the pair.
    std::function<void()> onPairingMissed;
    // Values route: the attached channel ended while the pair this viewer
    // accepted still waited for the host's stored message: the host did not
    // keep the pairing (a host that cannot store it ends the connection).
    // Comes just before onEnded.
    std::function<void()> onPairingNotStored;
    // Values route: the race found no channel because every address refused
    // the connection (just before onConnected(false)).
    std::function<void()> onEveryAddressRefused;
  };

  // Nothing is opened before start().
  static std::shared_ptr<MirrorViewerSession> create(Parameters parameters);
  ~MirrorViewerSession() override;
  MirrorViewerSession(const MirrorViewerSession&) = delete;
  MirrorViewerSession& operator=(const MirrorViewerSession&) = delete;

  // Starts the race or the dial. Once.
  void start() override;
  // Sends the event when a channel is attached; drops it otherwise.
  void sendInput(MirrorInputEvent event) override;
  // Asks the host for control, when a channel is attached.
  void takeControl() override;
  // Sends volume request `id` when a channel is attached; a send that fails
  // is reported as onVolume(result(id, false)).
  void requestVolume(MirrorVolumeAction action, std::uint32_t id) override;
  // Closes the clipboard session, cancels the route and stops.
  void stop() override;
  // As stop, but a session the host knows as paired first tells it to
  // forget the pair, waiting at most the unpair limit for that message.
  void unpair() override;
  // Stops a session that is still routing or whose channel is live;
  // `completion` (on the session queue) tells whether this call stopped it.
  void requestClose(std::function<void(bool stopped)> completion) override;

  // The clipboard session, for the owner's exchange, cancel and
  // setAllowsInput.
  const std::shared_ptr<ViewerClipboardSession>& clipboard() const override { return clipboard_; }

  // Read on the session queue (from a callback, or a task of its own).
  State state() const;

 private:
  using Route = std::variant<std::shared_ptr<MirrorRace>, std::shared_ptr<MirrorPairDial>>;

  explicit MirrorViewerSession(Parameters parameters);

  // Routes and attaching (MirrorViewerSession.cpp).
  void startOnQueue();
  void raceFinished(const std::shared_ptr<MirrorChannel>& channel);
  void dialFinished(MirrorPairDialOutcome outcome);
  void attach(const std::shared_ptr<MirrorChannel>& channel);
  void sendIntroduction();
  void send(const MirrorMessage& message);
  void cancelRoute();

  // The host's messages (MirrorViewerSession+Messages.cpp).
  void received(MirrorMessage message);
  void receivedVideo(MirrorVideoFrame frame);
  void receivedPairing(const MirrorPairingMessage& message);
  void answerOffer(const MirrorPairingMessage::Offer& offer);
  void completePairing(const MirrorPairingMessage::Stored& stored);
  void watchPairing();

  // Ending (MirrorViewerSession+Ending.cpp).
  void stopStep();
  void unpairOnQueue();
  void requestCloseOnQueue(const std::function<void(bool stopped)>& completion);
  void channelStateChanged(const platform::NetConnectionState& state);

  // The hop of a public operation: runs `work` on the queue, holding the
  // session until it has run.
  void hop(std::function<void(MirrorViewerSession&)> work);

  const Callbacks callbacks_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<ViewerClipboardSession> clipboard_;
  const Route route_;
  const Schedule schedule_;
  const Seconds unpairLimit_;
  // Values route with a pairing kind only; none: no grace at all.
  const std::optional<Seconds> pairingGrace_;
  const MirrorQuality quality_;  // standard on the pair route
  const std::optional<std::uint8_t> formByte_;
  const std::optional<std::string> name_;
  const std::shared_ptr<MirrorViewerDecoder> decoder_;

  // On the session queue only.
  std::shared_ptr<MirrorChannel> channel_;
  std::optional<MirrorDevicePairing> pairing_;
  bool started_ = false;
  bool watchingPair_ = false;
  bool proven_ = false;
  bool stopped_ = false;
  Cancel cancelGrace_;
  Cancel cancelUnpairLimit_;
};

// The route by an invitation's values: a race over every address.
struct MirrorViewerSession::ValuesRoute {
  MirrorSessionValues values;
  // Named in the introduction (left out when standard).
  MirrorQuality quality = MirrorQuality::standard;
  // Asks the host to pair as this kind (this program pairs as mac); none:
  // only watch, with a key-frame request in place of the introduction.
  std::optional<MirrorDeviceKind> pairing;
};

// The route by a stored pair: the pair dial, which sends the introduction
// with the proof itself.
struct MirrorViewerSession::PairRoute {
  MirrorDevicePair pair;
  // The host display asked for; 0 names none (the host picks).
  std::uint32_t display = 0;
  bool showAll = false;
  bool viewing = false;
  MirrorQuality quality = MirrorQuality::standard;
  // Finds the pair's service (MirrorDiscoveryLookup::factory); null: the
  // remembered addresses only.
  MirrorServiceLookup::Factory lookup;
};

// The delays, clocks and queues a session runs with; tests replace them.
struct MirrorViewerSession::Settings {
  // The session's queue; a new "mirror.viewer" when null.
  std::shared_ptr<platform::DispatchQueue> queue;
  // The clipboard session's queue; a new "mirror.viewer.clipboard" when null.
  std::shared_ptr<platform::DispatchQueue> clipboardQueue;
  // The pairing grace and the unpair limit run on it; null: deadlines on
  // the session queue measured on `clock`'s continuous time.
  Schedule schedule;
  // Null: the machine's clocks.
  std::shared_ptr<platform::Clock> clock;
  // From the first video frame to onPairingMissed, unless the pairing is
  // proven by then (values route with a pairing kind only).
  Seconds pairingGrace{10.0};
  // How long unpair waits for its message to be written before it stops.
  Seconds unpairLimit{2.0};
  // The race's and the dial's time limit.
  Seconds routeTimeout{10.0};
  // How long the race lets an earlier address catch up with a later one.
  Seconds raceGrace{0.3};
  MirrorRace::Schedule raceSchedule;
  MirrorPairDial::Settings dial;
  ViewerClipboardSession::Seconds clipboardIdleTimeout = MirrorClipboardMessage::idleTimeout;
  ViewerClipboardSession::Schedule clipboardSchedule;
  MirrorViewerDecoder::Options decoder;
};

struct MirrorViewerSession::Parameters {
  std::variant<ValuesRoute, PairRoute> route;
  // Where decoded pictures are shown.
  std::shared_ptr<MirrorPresentationSink> sink;
  // This computer's form byte and name, sent in the introduction.
  std::optional<std::uint8_t> formByte;
  std::optional<std::string> name;
  Settings settings;
  Callbacks callbacks;
};

}  // namespace velmoria
