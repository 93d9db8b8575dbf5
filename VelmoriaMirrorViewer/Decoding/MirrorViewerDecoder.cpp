/*
 * Passes video frames through a decoder on a separate queue and brings the pictures back to the
 * owner's queue for the sink. decode() first lets rebuildCheck() replace the decoder if the stream
 * changed, then posts the frame with the current worker and generation. The result returns through
 * deliver(), which compares generations before show() and then reports the frame finished. The
 * format, worker and generation change on the owner's queue only, so they need no lock.
 */
#include "VelmoriaMirrorViewer/Decoding/MirrorViewerDecoder.h"

#include <algorithm>

#include "VelmoriaMirrorViewer/Decoding/MirrorDecoderWorker.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Video/VideoError.h"

namespace velmoria {

std::shared_ptr<MirrorViewerDecoder> MirrorViewerDecoder::create(
    std::shared_ptr<platform::DispatchQueue> queue, std::shared_ptr<MirrorPresentationSink> sink,
    Options options) {
  return std::shared_ptr<MirrorViewerDecoder>(
      new MirrorViewerDecoder(std::move(queue), std::move(sink), std::move(options)));
}

MirrorViewerDecoder::MirrorViewerDecoder(std::shared_ptr<platform::DispatchQueue> queue,
                                         std::shared_ptr<MirrorPresentationSink> sink, Options options)
    : queue_(std::move(queue)),
      sink_(std::move(sink)),
      decoderOptions_(options.decoder),
      decodeQueue_(options.decodeQueue ? std::move(options.decodeQueue)
                                       : platform::DispatchQueue::create("mirror.viewer.decode")) {}

MirrorViewerDecoder::~MirrorViewerDecoder() = default;

void MirrorViewerDecoder::decode(MirrorVideoFrame frame) {
  if (frame.isKeyFrame && !frame.parameterSets.empty()) rebuildCheck(frame.parameterSets);
  if (!worker_ || !format_) {
    requestKeyFrame();
    finishFrame();
    return;
  }
  // The job shares ownership of the worker, so a rebuild meanwhile cannot destroy a decoder that
  // queued frames still use. The generation is copied now, because it may have advanced by the
  // time the picture is ready.
  decodeQueue_->async([worker = worker_, generation = generation_,
                       queue = std::weak_ptr<platform::DispatchQueue>(queue_), self = weak_from_this(),
                       frame = std::move(frame)] {
    MirrorDecoderOutput output = worker->decode(frame);
    auto owner = queue.lock();
    if (!owner) return;
    owner->async([self, generation, output = std::move(output)]() mutable {
      if (auto decoder = self.lock()) decoder->deliver(generation, std::move(output));
    });
  });
}

void MirrorViewerDecoder::rebuildCheck(const std::vector<Bytes>& parameterSets) {
  // One empty set discards the whole list, and the frame goes on to the decoder already in place,
  // if there is one.
  if (std::any_of(parameterSets.begin(), parameterSets.end(), [](const Bytes& set) { return set.empty(); }))
    return;
  // A repeated key frame of the same stream keeps the decoder and generation, so pictures still on
  // their way are shown.
  if (format_ && worker_ && format_->sameStream(parameterSets)) return;

  platform::Logger log("mirror.viewer");
  std::unique_ptr<platform::VideoDecoder> decoder;
  try {
    // Built into a local first, so the old decoder is still there if this throws.
    decoder = std::make_unique<platform::VideoDecoder>(parameterSets, decoderOptions_,
                                                       [&log](const std::string& line) { log.info(line); });
  } catch (const platform::VideoError& error) {
    // Parameter sets that describe no stream change nothing; a stream that
    // no decoder can be made for leaves none, so every frame asks again.
    log.warning(std::string("HEVC decoder not made: ") + error.what());
    if (error.step() != "format") invalidate();
    return;
  }

  // Advances the generation before the key frame is posted. With generation 1 in use, this makes
  // it 2: pictures still to come from the old decoder carry 1 and are dropped, while this key
  // frame carries 2.
  invalidate();
  // Reads the size before the decoder is moved into the worker.
  format_ = MirrorVideoFormat{parameterSets, decoder->width(), decoder->height()};
  worker_ = std::make_shared<MirrorDecoderWorker>(std::move(decoder));
  if (onContentSize) onContentSize(format_->width, format_->height);
}

void MirrorViewerDecoder::invalidate() {
  worker_.reset();
  format_.reset();
  ++generation_;
}

void MirrorViewerDecoder::deliver(std::int64_t generation, MirrorDecoderOutput output) {
  // Output of a decoder that has been replaced or invalidated since is
  // dropped; the frame is done with all the same.
  if (generation == generation_) show(std::move(output));
  // An outdated output skips show(), so it asks for no key frame even when it has no picture.
  finishFrame();
}

void MirrorViewerDecoder::show(MirrorDecoderOutput output) {
  if (!output.picture) return requestKeyFrame();
  if (sink_->enqueueImmediately(*output.picture) == MirrorPresentationSink::Enqueued::needsFlush) {
    // Flushed before asking, so the requested key frame meets a sink that has been reset.
    sink_->flush();
    requestKeyFrame();
  }
}

void MirrorViewerDecoder::requestKeyFrame() {
  if (onKeyFrameRequest) onKeyFrameRequest();
}

void MirrorViewerDecoder::finishFrame() {
  if (onFrameFinished) onFrameFinished();
}

}  // namespace velmoria
