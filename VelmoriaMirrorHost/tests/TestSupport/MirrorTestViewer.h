#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannelEnd.h"
#include "VelmoriaMirror/Device/MirrorIntroduction.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePairing.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"

namespace velmoria {

class MirrorChannel;
namespace platform {
class DispatchQueue;
class VideoDecoder;
class YuvToBgra;
}  // namespace platform

namespace hosttest {

// How long a test waits for something that should happen: only a hung
// connection or a lost event takes this long.
using testsupport::eventWait;

// A small viewer for host tests, made of the protocol library's own pieces:
// one TLS channel to the host keyed by session values, the introduction
// sent once the connection is ready, every video frame acknowledged as soon
// as it arrives (unless told otherwise) and decoded with libavcodec, the
// pairing handshake answered when asked for, and everything the host sends
// kept for the test to look at.
//
// It runs on a queue of its own; the test thread reads its state through
// snapshot() and waits on it with waitFor(), which wakes on every change.
// close() (or releasing it) cancels the connection.
class MirrorTestViewer : public std::enable_shared_from_this<MirrorTestViewer> {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    // Sent first, once the connection is ready; none: nothing is sent. (An
    // introduction with no field set travels as a key-frame request.)
    std::optional<MirrorIntroduction> introduction = named("Test viewer");
    // Acknowledge each video frame as it arrives (before decoding it).
    bool acknowledgeFrames = true;
    // Decode the frames into BGRA pictures.
    bool decode = true;
    // Answer the host's pairing offer and complete the pair on `stored`.
    bool answerPairing = false;
  };

  // A decoded picture as packed BGRA rows.
  struct Picture {
    int width = 0;
    int height = 0;
    Bytes bgra;
    bool isKeyFrame = false;

    // The pixel at (x, y): blue, green, red.
    std::array<std::uint8_t, 3> at(int x, int y) const;
  };

  // Everything the viewer has seen so far.
  struct State {
    bool ready = false;                   // the TLS handshake completed
    std::optional<MirrorChannelEnd> end;  // why the connection is over
    std::vector<MirrorMessage> messages;  // every message of the host, in order
    std::size_t videoFrames = 0;
    std::size_t keyFrames = 0;
    std::size_t acknowledged = 0;    // acknowledgements sent
    std::size_t pictures = 0;        // frames decoded into a picture
    std::size_t decodeFailures = 0;  // frames the decoder refused
    std::optional<Picture> lastPicture;
    std::optional<MirrorDevicePair> pair;  // completed by the host's stored message

    // The video frames in order.
    std::vector<MirrorVideoFrame> videos() const;
    // The messages of one kind, e.g. of<MirrorMessage::Control>().
    template <class Case>
    std::vector<Case> of() const {
      std::vector<Case> found;
      for (const auto& message : messages) {
        if (const auto* value = std::get_if<Case>(&message.value)) found.push_back(*value);
      }
      return found;
    }
    // The clipboard messages the host sent.
    std::vector<MirrorClipboardMessage> clipboard() const;
    // The volume messages the host sent.
    std::vector<MirrorVolumeMessage> volume() const;
  };

  // An introduction that only gives a name.
  static MirrorIntroduction named(std::string name) {
    MirrorIntroduction introduction;
    introduction.name = std::move(name);
    return introduction;
  }

  // Connects to `values`' port on `options.host` at once.
  static std::shared_ptr<MirrorTestViewer> connect(const MirrorSessionValues& values, Options options);
  static std::shared_ptr<MirrorTestViewer> connect(const MirrorSessionValues& values) {
    return connect(values, Options{});
  }
  ~MirrorTestViewer();
  MirrorTestViewer(const MirrorTestViewer&) = delete;
  MirrorTestViewer& operator=(const MirrorTestViewer&) = delete;

  State snapshot() const;
  // Waits until `done` holds for the state (checked at once and on every
  // change); false when `timeout` passes first.
  bool waitFor(const std::function<bool(const State&)>& done,
               std::chrono::nanoseconds timeout = eventWait) const;
  bool waitForReady() const {
    return waitFor([](const State& state) { return state.ready; });
  }
  bool waitForEnd() const {
    return waitFor([](const State& state) { return state.end.has_value(); });
  }
  bool waitForVideoFrames(std::size_t count) const {
    return waitFor([count](const State& state) { return state.videoFrames >= count; });
  }
  bool waitForPictures(std::size_t count) const {
    return waitFor([count](const State& state) { return state.pictures >= count; });
  }

  void send(const MirrorMessage& message);
  // Sends raw bytes on the connection, as a broken peer would.
  void sendBytes(Bytes bytes);
  // Stops or resumes acknowledging frames as they arrive.
  void setAcknowledging(bool acknowledging);
  // Acknowledges `count` frames now.
  void acknowledge(std::size_t count = 1);
  // The TLS exporter value of this connection (what the host derives its pair key with).
  std::optional<Bytes> channelBinding() const;
  // Ends the connection.
  void close();

 private:
  MirrorTestViewer(Options options, std::shared_ptr<platform::DispatchQueue> queue);

  void start(const MirrorSessionValues& values);
  void received(MirrorMessage message);
  void receivedVideo(const MirrorVideoFrame& frame);
  void receivedPairing(const MirrorPairingMessage& message);
  void changed(const std::function<void(State&)>& change);

  const Options options_;
  std::shared_ptr<platform::DispatchQueue> queue_;  // released in the destructor
  std::shared_ptr<MirrorChannel> channel_;

  // On the queue only.
  bool acknowledging_;
  std::unique_ptr<platform::VideoDecoder> decoder_;
  std::unique_ptr<platform::YuvToBgra> converter_;
  MirrorDevicePairing pairing_{MirrorDeviceKind::mac};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  State state_;
};

}  // namespace hosttest
}  // namespace velmoria
