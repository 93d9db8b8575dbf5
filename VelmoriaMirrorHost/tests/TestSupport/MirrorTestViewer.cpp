/*
 * Plays the viewer's end of a mirror connection and keeps what the host sends for a test to read.
 * Channel handlers run on the viewer's queue: received() stores messages and passes video to the
 * decoder and pairing messages to the pairing handshake. Results reach the test through changed(),
 * which edits the state under the mutex and wakes waitFor(). The decoder, the converter and the
 * acknowledging flag belong to the queue, so the test thread changes the flag through it.
 */
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"

#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"
#include "VelmoriaPlatform/Video/VideoError.h"
#include "VelmoriaPlatform/Video/YuvToBgra.h"

namespace velmoria::hosttest {

std::array<std::uint8_t, 3> MirrorTestViewer::Picture::at(int x, int y) const {
  // Four bytes a pixel and no padding between rows: with width 64, pixel (2, 1) starts at (1 * 64
  // + 2) * 4 = 264. The caller must keep x and y inside the picture, as nothing is checked here.
  const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
  return {bgra[offset], bgra[offset + 1], bgra[offset + 2]};
}

std::vector<MirrorVideoFrame> MirrorTestViewer::State::videos() const {
  std::vector<MirrorVideoFrame> frames;
  for (const auto& video : of<MirrorMessage::Video>()) frames.push_back(video.frame);
  return frames;
}

std::vector<MirrorClipboardMessage> MirrorTestViewer::State::clipboard() const {
  std::vector<MirrorClipboardMessage> found;
  for (const auto& message : messages) {
    if (auto clipboard = message.clipboardMessage()) found.push_back(*clipboard);
  }
  return found;
}

std::vector<MirrorVolumeMessage> MirrorTestViewer::State::volume() const {
  std::vector<MirrorVolumeMessage> found;
  for (const auto& volume : of<MirrorMessage::Volume>()) found.push_back(volume.message);
  return found;
}

std::shared_ptr<MirrorTestViewer> MirrorTestViewer::connect(const MirrorSessionValues& values,
                                                            Options options) {
  // Starting is a separate step because weak_from_this() yields a usable pointer only once a
  // shared_ptr owns the viewer.
  std::shared_ptr<MirrorTestViewer> viewer(
      new MirrorTestViewer(std::move(options), platform::DispatchQueue::create("test.viewer")));
  viewer->start(values);
  return viewer;
}

MirrorTestViewer::MirrorTestViewer(Options options, std::shared_ptr<platform::DispatchQueue> queue)
    : options_(std::move(options)), queue_(std::move(queue)), acknowledging_(options_.acknowledgeFrames) {}

MirrorTestViewer::~MirrorTestViewer() {
  close();
  // The connection ends on the queue; the queue goes here, with its thread.
  channel_ = nullptr;
  releaseQueue(std::exchange(queue_, nullptr));
}

void MirrorTestViewer::start(const MirrorSessionValues& values) {
  channel_ = MirrorChannel::create(values, options_.host, queue_);
  // The viewer owns the channel and the channel holds these handlers; a strong pointer in them
  // would form a cycle, and the destructor that closes the connection would not run.
  std::weak_ptr<MirrorTestViewer> weak = weak_from_this();
  channel_->onState = [weak](const platform::NetConnectionState& state) {
    auto self = weak.lock();
    if (!self || !state.isReady()) return;
    // Readiness is published before the introduction goes out, so a test woken by waitForReady()
    // can't assume that it has been sent.
    self->changed([](State& s) { s.ready = true; });
    if (self->options_.introduction) {
      self->channel_->send(MirrorMessage::introduction(*self->options_.introduction));
    }
  };
  channel_->onEnd = [weak](const MirrorChannelEnd& end) {
    if (auto self = weak.lock()) self->changed([&](State& s) { s.end = end; });
  };
  channel_->onMessage = [weak](MirrorMessage message) {
    if (auto self = weak.lock()) self->received(std::move(message));
  };
  // Started only after the handlers are in place, so that no early state or message is missed. The
  // task holds the channel itself, in case the viewer goes first.
  queue_->async([channel = channel_] { channel->start(); });
}

void MirrorTestViewer::received(MirrorMessage message) {
  if (const auto* video = std::get_if<MirrorMessage::Video>(&message.value)) {
    // Copied, because the message is moved into the state before the frame is decoded. A test can
    // therefore see the frame in videos() before videoFrames counts it.
    const MirrorVideoFrame frame = video->frame;
    changed([&](State& s) { s.messages.push_back(std::move(message)); });
    return receivedVideo(frame);
  }
  // Handled before the message is stored, so a test that finds the stored message in the state
  // also finds the pair, if one was completed.
  if (const auto* pairing = std::get_if<MirrorMessage::Pairing>(&message.value))
    receivedPairing(pairing->message);
  changed([&](State& s) { s.messages.push_back(std::move(message)); });
}

void MirrorTestViewer::receivedVideo(const MirrorVideoFrame& frame) {
  // Acknowledged first, as a viewer does, so the host can encode the next one meanwhile.
  if (acknowledging_) channel_->send(MirrorMessage::frameAck());
  const bool acknowledged = acknowledging_;
  std::optional<Picture> picture;
  bool failed = false;
  if (options_.decode) {
    try {
      // Made with the first frame and kept for the connection, since later frames may build on
      // earlier ones.
      if (!decoder_) {
        platform::VideoDecoderOptions decoderOptions;
        decoderOptions.threads = 1;
        decoderOptions.allowHardware = false;
        decoder_ = std::make_unique<platform::VideoDecoder>(decoderOptions);
        converter_ = std::make_unique<platform::YuvToBgra>();
      }
      // A decode that returns nothing counts neither as a picture nor as a failure.
      if (auto decoded = decoder_->decode(frame.parameterSets, frame.sample)) {
        picture = Picture{decoded->width, decoded->height, converter_->convert(*decoded), frame.isKeyFrame};
      }
    } catch (const platform::VideoError&) {
      // The same decoder goes on with the next frame; the failure is only counted.
      failed = true;
    }
  }
  // One change for all the counters, so a test that sees this frame in videoFrames also sees its
  // picture or its failure.
  changed([&](State& s) {
    ++s.videoFrames;
    if (frame.isKeyFrame) ++s.keyFrames;
    if (acknowledged) ++s.acknowledged;
    if (failed) ++s.decodeFailures;
    if (picture) {
      ++s.pictures;
      s.lastPicture = std::move(picture);
    }
  });
}

void MirrorTestViewer::receivedPairing(const MirrorPairingMessage& message) {
  if (!options_.answerPairing) return;
  if (const auto* offer = std::get_if<MirrorPairingMessage::Offer>(&message.value)) {
    // The answer is computed with this connection's channel binding, which ties it to this TLS
    // session. Without an answer nothing is sent.
    if (auto answer = pairing_.answer(*offer, channel_->channelBinding())) {
      channel_->send(*answer);
    }
  } else if (const auto* stored = std::get_if<MirrorPairingMessage::Stored>(&message.value)) {
    if (auto pair = pairing_.complete(stored->pair, stored->addresses)) {
      changed([&](State& s) { s.pair = std::move(pair); });
    }
  }
}

void MirrorTestViewer::changed(const std::function<void(State&)>& change) {
  {
    std::lock_guard lock(mutex_);
    // Runs with the mutex held, so a change must not call snapshot(), waitFor() or changed()
    // itself.
    change(state_);
  }
  changed_.notify_all();
}

MirrorTestViewer::State MirrorTestViewer::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool MirrorTestViewer::waitFor(const std::function<bool(const State&)>& done,
                               std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate also runs under the mutex and should read the state it is given; calling
  // snapshot() from it would lock the same mutex twice.
  return changed_.wait_for(lock, timeout, [&] { return done(state_); });
}

void MirrorTestViewer::send(const MirrorMessage& message) {
  channel_->send(message);
}

void MirrorTestViewer::sendBytes(Bytes bytes) {
  channel_->connection()->send(std::move(bytes));
}

void MirrorTestViewer::setAcknowledging(bool acknowledging) {
  // Waits for the queue, so a frame being handled finishes under the old setting and later ones
  // follow the new one.
  queue_->sync([&] { acknowledging_ = acknowledging; });
}

void MirrorTestViewer::acknowledge(std::size_t count) {
  queue_->sync([&] {
    // Independent of the flag: after setAcknowledging(false), acknowledge(2) still sends two.
    for (std::size_t index = 0; index < count; ++index) channel_->send(MirrorMessage::frameAck());
  });
  changed([&](State& s) { s.acknowledged += count; });
}

std::optional<Bytes> MirrorTestViewer::channelBinding() const {
  return channel_->channelBinding();
}

void MirrorTestViewer::close() {
  // The channel is kept, so the collected state and the channel binding can still be asked for,
  // and the destructor simply cancels again.
  if (channel_) channel_->cancel();
}

}  // namespace velmoria::hosttest
