#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/tests/TestSupport/LogLines.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ManualSessionTimers.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"
#include "VelmoriaPlatform/Video/DecodedPicture.h"

namespace velmoria::hosttest {
class ScreenPainter;
}

namespace velmoria::livetest {

class TestPairListener;

// A real host session on a private X server, as a viewer meets it: the
// host's services for that display, its capture, the software encoder on one
// thread, its input poster and X clipboard, over loopback TLS; only its
// timers are fired by hand. Made for `values` (a fresh invitation when none,
// so that a test can open a second host with the first one's values), and
// for pairing when `pairing` is given. What the test hears of the session is
// set with the on... calls before start(). Stopped and released with this
// object.
class LiveHost {
 public:
  struct Options {
    std::optional<MirrorSessionValues> values;
    std::optional<MirrorHostSession::Pairing> pairing;
    // The sound server whose default sink the host's volume acts on; empty:
    // none (the host then has no output device).
    std::string pulseServer;
  };

  explicit LiveHost(const std::string& display, std::optional<MirrorSessionValues> values = std::nullopt,
                    std::optional<MirrorHostSession::Pairing> pairing = std::nullopt);
  LiveHost(const std::string& display, Options options);
  ~LiveHost();
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  // Opens the listener on the main display; the values with the bound port.
  std::optional<MirrorSessionValues> start();
  // The host stores each pair it accepts by handing it to `listener`, and
  // tells the viewer the listener's addresses. The listener must outlive the
  // host.
  void storePairsWith(TestPairListener& listener);
  // The session ended by itself (its connection did).
  bool waitForEnded() const { return ended.waitForCount(1); }
  // The user withdraws (or gives back) the host's permission to post input.
  // The display's own check still has to agree. The session hears of it at
  // its next check: when its clipboard or volume timer is fired.
  void setInputPermission(bool granted) { inputPermission_->store(granted); }

  // What the session tells its owner, passed on to the test while this
  // object lives.
  void onPairAccepted(
      std::function<void(MirrorPairedDevice device, MirrorHostSession::PairStoredReply reply)> f);
  void onUnpair(std::function<void(const Bytes& pair)> f);
  void onTakeControl(std::function<void()> f);
  // The session's encoders, from its next start on; none: the small software encoder.
  void makeEncoder(
      std::function<std::shared_ptr<MirrorHostEncoding>(const MirrorEncoderSettings& settings)> f);

  HostServices services;
  hosttest::ManualSessionTimers timers;
  hosttest::LogLines logs;
  viewertest::Recorder<bool> ended;
  // Every frame of the display captured for the session, noted once the
  // session's frame handler took it.
  viewertest::Recorder<bool> captured;
  std::shared_ptr<MirrorHostSession> session;

 private:
  // The test's side of the session's callbacks, shared with them: cleared
  // when this object goes, so that a late call reaches nothing of the test's.
  struct Relay {
    std::mutex mutex;
    std::function<void(MirrorPairedDevice device, MirrorHostSession::PairStoredReply reply)> onPairAccepted;
    std::function<void(const Bytes& pair)> onUnpair;
    std::function<void()> onTakeControl;
    std::function<std::shared_ptr<MirrorHostEncoding>(const MirrorEncoderSettings& settings)> makeEncoder;
  };
  const std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
  const std::shared_ptr<std::atomic<bool>> inputPermission_ = std::make_shared<std::atomic<bool>>(true);
};

// The colour at (x, y) of a decoded picture, as blue, green, red.
std::array<std::uint8_t, 3> pixelAt(const platform::DecodedPicture& picture, int x, int y);

}  // namespace velmoria::livetest
