#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaMirrorHost/Capture/MirrorCaptureSource.h"
#include "VelmoriaMirrorHost/Capture/MirrorHostCapturing.h"
#include "VelmoriaMirrorHost/Clipboard/MirrorHostClipboard.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderSettings.h"
#include "VelmoriaMirrorHost/Encoder/MirrorHostEncoding.h"
#include "VelmoriaMirrorHost/Input/MirrorEventSink.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostListening.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaMirrorHost/Session/MirrorCaptureCleanup.h"
#include "VelmoriaMirrorHost/Session/MirrorHostAdmission.h"
#include "VelmoriaMirrorHost/Session/MirrorHostPairingOffer.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSessionSettings.h"
#include "VelmoriaMirrorHost/Session/MirrorHostStartError.h"
#include "VelmoriaMirrorHost/Session/MirrorInputBlock.h"
#include "VelmoriaMirrorHost/Timers/MirrorSessionTimer.h"
#include "VelmoriaPlatform/Capture/PixelBuffer.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Dispatch/Clock.h"
#include "VelmoriaPlatform/Input/KeyRepeatSettings.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}  // namespace platform
class HostClipboardSession;
class MirrorHostControl;
class MirrorHostDesktop;
class MirrorHostDisplays;
class MirrorHostFramePipeline;
class MirrorHostVolume;
class HostServices;
class MirrorChannel;
class MirrorPairCandidate;

// One viewer connection of the host: opens a listener of its own (for an
// invitation) or takes over a connection the pair listener verified, adopts
// the first candidate that speaks, starts capturing the chosen display,
// window or all displays, dispatches the viewer's messages to its parts, and
// ends when its connection does.
//
// It composes one object per concern, each behind a narrow interface of its
// own and confined to the session's queue: MirrorHostAdmission (the
// listener's connections until one speaks), MirrorHostFramePipeline (the
// captured frames encoded and streamed with back-pressure from the viewer's
// acknowledgements, key frames, the idle refresh), MirrorHostDisplays (the
// display list, the display watcher, where the captured display lies and
// whether all can be composed), MirrorHostControl (control, and the input
// posted while the viewer holds it), MirrorHostPairingOffer,
// MirrorHostVolume and HostClipboardSession. The admission is made when the
// listener opens; the frame pipeline and the displays when a connection is
// adopted, for it; the others with the session.
//
// Confined to its own queue "mirror.host": every callback below is called
// there, and every closure it or a part hands to a worker (listener,
// channels, capture, encoder, timers, display watcher, volume and clipboard
// queues) holds its target weakly, so late ones do nothing. Calls made into
// other queues while on it only ever go to "mirror.host.pairs"; the volume
// queue and the clipboard worker call into it, never the other way round.
//
// Ending: a session ends by itself when its listener or connection fails or
// is cancelled, on an unpair message while a pair is proven, when the
// capture or encoder fails, and when the captured display is removed or
// resized (or, with all displays composed, the displays no longer match).
// Then it stops (the order of stop() below), logs "Connection ended", and
// calls onEnded once the capture's stop has finished, even a failed one. A
// stop asked for by the owner (stopSync) does neither. Releasing the session
// stops it first; wherever its last reference goes, it ends on its queue
// (the release waits for that), and so do its parts.
class MirrorHostSession final : public std::enable_shared_from_this<MirrorHostSession> {
 public:
  using Settings = MirrorHostSessionSettings;
  using Pairing = MirrorHostSessionPairing;
  using IdleRefresh = MirrorHostSessionIdleRefresh;
  using StartError = MirrorHostStartError;
  using StartCompletion = std::function<void(Result<MirrorSessionValues, StartError> result)>;
  // The owner's answer to a stored pair: where the host can now be reached,
  // or none (then nothing more is sent). Callable once, from any thread.
  using PairStoredReply = MirrorHostPairingOffer::StoredReply;

  // Connections of the listener that have not spoken yet are kept up to this
  // many, each for at most this long (MirrorHostAdmission).
  static constexpr std::size_t maxSilentCandidates = MirrorHostAdmission::maxSilentCandidates;
  static constexpr std::chrono::seconds candidateTimeLimit = MirrorHostAdmission::candidateTimeLimit;

  // The services a session works with, handed in by its owner.
  struct Services {
    // The desktop hosted: what is captured, listed and watched, and whether
    // it takes input at all (where it does not, the viewer never gets
    // control). Required.
    std::shared_ptr<MirrorHostDesktop> desktop;
    // The longest edge the host's encoder keeps up with
    // (MirrorEncoder::choose(...).maxLongEdge(), asked once by the host);
    // pictures are captured and composed no larger. None: no limit.
    std::optional<std::int64_t> encoderLongEdge;
    // The general pasteboard; none: every clipboard operation is denied.
    std::shared_ptr<const MirrorHostClipboard> clipboard;
    // Whether the process may post input now; none: never.
    std::function<bool()> accessibilityTrusted;
    // The user's key-repeat setting, read whenever a repeat starts; none:
    // X's defaults (660 ms, then every 40 ms).
    std::function<platform::KeyRepeatSettings()> keyRepeat;
    // The process's volume queue; none: mirrorVolumeQueue().
    std::shared_ptr<platform::DispatchQueue> volumeQueue;
    // Continuous time for the pairing window, uptime for input; none: the system's.
    std::shared_ptr<platform::Clock> clock;
    // Timers of the session and its clipboard exchange; none: the queue's own.
    MirrorSessionTimers timers;
    // This computer's form, sent to a viewer that reads it.
    std::optional<MirrorMacForm> form = currentMacForm();

    // The application's services, with their desktop.
    static Services of(const HostServices& host);
  };

  // What the session tells its owner, on its queue unless said otherwise.
  // Any may be empty.
  struct Callbacks {
    std::function<void(const std::string& line)> onLog;
    std::function<void()> onConnected;  // a connection was adopted
    std::function<void()> onEnded;      // once, after the session ended by itself and its capture stopped
    // A viewer accepted the pairing offer with a valid key; the owner stores
    // the device and replies (any thread, once).
    std::function<void(MirrorPairedDevice device, PairStoredReply reply)> onPairAccepted;
    // The stored pair could not be reported to the viewer: the session
    // stopped or is gone. On the queue, or on the replying thread once the
    // session is gone.
    std::function<void(const Bytes& pair)> onPairCancelled;
    std::function<void(const Bytes& pair)> onUnpair;  // the viewer of a proven pair asked to unpair
    std::function<void()> onTakeControl;              // the viewer asked for control while without it
  };

  // What the session encodes and listens with, besides the desktop's
  // captures. An empty one is the default written beside it.
  struct Parts {
    // Throws MirrorHostListenerError. Default: a NetworkHostListener.
    std::function<std::shared_ptr<MirrorHostListening>(const MirrorSessionValues& values)> makeListener;
    // Throws MirrorEncoderError. Default: a MirrorEncoder.
    std::function<std::shared_ptr<MirrorHostEncoding>(const MirrorEncoderSettings& settings)> makeEncoder;
    // None: no idle refresh.
    std::optional<IdleRefresh> idleRefresh = IdleRefresh{};
  };

  // Everything a session is made with; nothing changes afterwards.
  struct Parameters {
    MirrorSessionValues values;
    Settings settings;
    // The sink input and volume changes go to; none on a host that may not post input.
    std::shared_ptr<MirrorEventSink> input;
    Services services;
    Callbacks callbacks;
    std::optional<Pairing> pairing;  // only on a session opened to add a device
    Parts parts;
  };

  // Nothing starts yet. Throws std::invalid_argument without a desktop.
  static std::shared_ptr<MirrorHostSession> create(Parameters parameters);
  ~MirrorHostSession();
  MirrorHostSession(const MirrorHostSession&) = delete;
  MirrorHostSession& operator=(const MirrorHostSession&) = delete;

  bool allowsInput() const { return input_ != nullptr; }
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }
  const MirrorSessionValues& values() const { return values_; }

  // Opens the listener; `completion` gets the values with the bound port
  // once it is ready, or the error (cancelled when started twice, stopped,
  // or ready without a port), on the queue. Any thread.
  void start(MirrorCaptureSource source, StartCompletion completion);
  // Gives or takes control, later, on the queue. Any thread.
  void setControlledAsync(bool controlled);
  // Takes over a verified pair connection, synchronously on the queue (the
  // candidate's own queue is called synchronously in turn). False when the
  // session is stopping or already has a source (the candidate is refused)
  // or the candidate closed meanwhile. Any thread but the candidate's queue.
  bool adoptPairCandidate(const std::shared_ptr<MirrorPairCandidate>& candidate, MirrorCaptureSource source,
                          const Bytes& provenPair, const MirrorMacAddresses& addresses);
  // Stops at once (synchronously on the queue, or directly when already
  // there). Returns the capture's stop, or none when no capture was ever
  // started; a second call returns the stop in flight, or after a failed
  // one makes a fresh attempt. Any thread.
  std::shared_ptr<MirrorCaptureCleanup> stopSync();
  // stopSync, then `done` once the capture stop finished (failed or not),
  // on the thread that finished it (or at once). Any thread.
  void stopAndWait(std::function<void()> done);
  // Stopping, with a capture started at some time (one to wait for). Any thread.
  bool stoppedWithCapture();

 private:
  struct CaptureRun;

  explicit MirrorHostSession(Parameters parameters);
  void log(const std::string& line) const;
  std::weak_ptr<MirrorHostSession> weak() { return weak_from_this(); }

  // MirrorHostSession.cpp: start, adoption, dispatch, stop.
  void beginListening(MirrorCaptureSource source, StartCompletion completion);
  void listenerStateChanged(const platform::NetListenerState& state);
  // A candidate of the listener sent its first message.
  void candidateSpoke(const std::shared_ptr<MirrorHostChannel>& channel, MirrorMessage message);
  // The adopted connection of the listener calls the session from now on.
  void listenTo(const std::shared_ptr<MirrorHostChannel>& channel);
  void adopt(const std::shared_ptr<MirrorHostChannel>& channel);
  void handleMessage(MirrorMessage message);
  void handleIntroduction(const MirrorIntroduction& introduction, bool seenBefore);
  void handlePairing(const MirrorPairingMessage& message);
  void requestKeyFrame();
  std::shared_ptr<MirrorCaptureCleanup> stop();
  void endConnection();
  // Logs `reason`, then ends as endConnection; nothing while stopping.
  void endBecause(const std::string& reason);
  void endAfter(const std::shared_ptr<MirrorCaptureCleanup>& cleanup);
  void send(const MirrorMessage& message) const;

  // MirrorHostSession+Capture.cpp.
  void startCapture();
  void captureStartEnded(const std::shared_ptr<CaptureRun>& run, const MirrorCaptureResult& result);
  std::int64_t captureLongEdge() const;
  std::shared_ptr<MirrorCaptureCleanup> captureCleanup();

  // MirrorHostSession+Control.cpp.
  void setControlled(bool controlled);
  void handleInput(const MirrorInputEvent& event);

  // MirrorHostSession+Pairing.cpp.
  void acceptPairing(const Bytes& pair, const Bytes& publicKey);
  std::shared_ptr<MirrorHostChannel> bindHandedOverChannel(const std::shared_ptr<MirrorChannel>& channel);

  // Configuration.
  const MirrorSessionValues values_;
  Settings settings_;
  const Services services_;
  const Callbacks callbacks_;
  const std::optional<Pairing> pairing_;
  const Parts parts_;
  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<platform::Clock> clock_;
  const MirrorSessionTimers timers_;
  // Input: blocked by the display watcher's thread.
  const std::shared_ptr<MirrorInputBlock> inputBlock_ = std::make_shared<MirrorInputBlock>();

  // Connection.
  std::shared_ptr<MirrorHostListening> listener_;
  StartCompletion opening_;
  std::optional<MirrorCaptureSource> source_;
  std::shared_ptr<MirrorHostChannel> channel_;
  std::shared_ptr<MirrorHostAdmission> admission_;  // once listening
  bool stopping_ = false;

  // Pairing.
  const std::shared_ptr<MirrorHostPairingOffer> pairingOffer_;
  bool seenFirstMessage_ = false;

  // Capture: the desktop's, replaced by a composite one when every display is shown.
  std::shared_ptr<MirrorHostCapturing> capture_;
  bool wantsAll_ = false;
  std::shared_ptr<CaptureRun> captureRun_;  // set once the capture start was made
  std::shared_ptr<MirrorCaptureCleanup> captureCleanup_;

  // Made when a connection is adopted, for it.
  std::shared_ptr<MirrorHostDisplays> displays_;
  std::shared_ptr<MirrorHostFramePipeline> frames_;

  // Input and clipboard.
  const std::shared_ptr<MirrorEventSink> input_;
  const std::shared_ptr<HostClipboardSession> clipboardSession_;
  const std::shared_ptr<MirrorHostVolume> volume_;
  // Control, and the input posted while the viewer holds it.
  const std::shared_ptr<MirrorHostControl> control_;
};

}  // namespace velmoria
