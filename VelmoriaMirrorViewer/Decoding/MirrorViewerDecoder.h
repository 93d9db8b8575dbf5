#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaMirror/Wire/MirrorVideoFrame.h"
#include "VelmoriaMirrorViewer/Decoding/MirrorVideoFormat.h"
#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationSink.h"
#include "VelmoriaPlatform/Video/VideoDecoder.h"

namespace velmoria {

namespace platform {
class DispatchQueue;
}
class MirrorDecoderWorker;
struct MirrorDecoderOutput;

// A viewer session's HEVC decoding: turns the video frames the session
// received into pictures on its presentation sink, asks for a key frame for
// every frame that cannot be shown, and says when each frame is done with, so
// that the session acknowledges it only then: the host sends a frame only
// while fewer than two are unacknowledged, so what waits here to be decoded
// stays within that window however slow decoding is.
//
// It keeps one decoder for the stream the last key frame's parameter sets
// describe, rebuilt only when they change (a byte comparison), and a
// generation counter that every rebuild and invalidation advances. Frames
// are decoded in order on a decode queue of their own; each picture comes
// back to the owner's queue with the generation it was decoded under, and is
// dropped there unless that generation is still current. A frame cannot be
// shown when no decoder exists yet, when its sample is malformed or the
// decoder refuses or flags it, and when it is a delta frame after such a
// failure (until the next key frame): the picture would be damaged.
//
// Every operation and accessor is called on the owner's queue (the viewer
// session's "mirror.viewer"), and every callback and sink call happens there.
class MirrorViewerDecoder : public std::enable_shared_from_this<MirrorViewerDecoder> {
 public:
  struct Options {
    platform::VideoDecoderOptions decoder;
    // Where frames are decoded; a new serial queue "mirror.viewer.decode"
    // when absent. Tests hand in one they can hold up.
    std::shared_ptr<platform::DispatchQueue> decodeQueue;
  };

  // Asks the host for a key frame; called once for each frame that cannot
  // be shown, and after a flush the sink needed.
  using KeyFrameRequest = std::function<void()>;
  // The picture size of a newly made decoder.
  using ContentSize = std::function<void(std::int32_t width, std::int32_t height)>;
  // One frame handed to decode() is done with: decoded and handed to the
  // sink, or dropped (no decoder for it, not decodable, or decoded for a
  // decoder that has been replaced or invalidated since). Called exactly
  // once per frame, after any key-frame request that frame caused, so that
  // the host hears of the request before the frame's window is freed.
  using FrameFinished = std::function<void()>;

  static std::shared_ptr<MirrorViewerDecoder> create(std::shared_ptr<platform::DispatchQueue> queue,
                                                     std::shared_ptr<MirrorPresentationSink> sink,
                                                     Options options = {});
  ~MirrorViewerDecoder();
  MirrorViewerDecoder(const MirrorViewerDecoder&) = delete;
  MirrorViewerDecoder& operator=(const MirrorViewerDecoder&) = delete;

  // Assigned by the owner before the first frame.
  KeyFrameRequest onKeyFrameRequest;
  ContentSize onContentSize;
  FrameFinished onFrameFinished;

  // Takes one received frame: a key frame with parameter sets first runs the
  // rebuild check; then the frame goes to the decoder, or, without one,
  // becomes a key-frame request and is finished at once.
  void decode(MirrorVideoFrame frame);
  // Drops the decoder and its format and advances the generation, so that
  // nothing decoded before reaches the sink. The owner calls it when it stops.
  void invalidate();

  bool hasDecoder() const { return worker_ != nullptr; }
  const std::optional<MirrorVideoFormat>& format() const { return format_; }
  std::int64_t generation() const { return generation_; }

 private:
  MirrorViewerDecoder(std::shared_ptr<platform::DispatchQueue> queue,
                      std::shared_ptr<MirrorPresentationSink> sink, Options options);

  void rebuildCheck(const std::vector<Bytes>& parameterSets);
  void deliver(std::int64_t generation, MirrorDecoderOutput output);
  void show(MirrorDecoderOutput output);
  void requestKeyFrame();
  void finishFrame();

  // Held strongly, so that the decode queue never holds the last reference
  // to it: the decode queue is released (and waited for) first.
  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<MirrorPresentationSink> sink_;
  const platform::VideoDecoderOptions decoderOptions_;
  const std::shared_ptr<platform::DispatchQueue> decodeQueue_;

  std::optional<MirrorVideoFormat> format_;
  std::shared_ptr<MirrorDecoderWorker> worker_;  // the decoder; used on the decode queue only
  std::int64_t generation_ = 0;
};

}  // namespace velmoria
