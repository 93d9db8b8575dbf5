/*
 * Holds a verified viewer's connection between its proof and a session. Messages collect in
 * `held_` until handOver() gives them away with the channel, after which hold() drops what still
 * arrives. A candidate that is refused, closed or released instead cancels the connection on the
 * channel's queue.
 */
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"

#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

std::optional<MirrorPairCandidate::Request> MirrorPairCandidate::Request::of(
    const MirrorIntroduction& introduction) {
  if (!introduction.proof) return std::nullopt;
  Request request;
  request.pair = introduction.proof->pair;
  request.attempt = introduction.proof->attempt;
  request.display = introduction.display;
  request.showAll = introduction.asksForAllDisplays();
  request.viewing = introduction.viewing;
  request.quality = introduction.quality.value_or(MirrorQuality::standard);
  request.readsForm = introduction.formByte.has_value();
  request.form = introduction.form();
  request.name = introduction.name;
  return request;
}

std::shared_ptr<MirrorPairCandidate> MirrorPairCandidate::create(Request request, Origin origin,
                                                                 std::shared_ptr<MirrorChannel> channel) {
  return std::shared_ptr<MirrorPairCandidate>(
      new MirrorPairCandidate(std::move(request), origin, std::move(channel)));
}

MirrorPairCandidate::MirrorPairCandidate(Request request, Origin origin,
                                         std::shared_ptr<MirrorChannel> channel)
    : request(std::move(request)),
      generation(origin.generation),
      disconnectCount(origin.disconnectCount),
      queue_(channel->queue()),
      channel_(std::move(channel)) {}

MirrorPairCandidate::~MirrorPairCandidate() {
  if (!channel_) return;
  // The job takes the channel alone, since the candidate is already going. After a hand-over there
  // is no channel left, so the session's connection is untouched.
  queue_->async([channel = std::move(channel_)] {
    channel->onMessage = nullptr;
    channel->onState = nullptr;
    channel->cancel();
  });
}

void MirrorPairCandidate::refuse() {
  // The job holds the candidate, so it lives until close() has run even if the caller lets it go.
  queue_->async([self = shared_from_this()] { self->close(); });
}

void MirrorPairCandidate::close() {
  ended_ = true;
  held_.clear();
  if (!channel_) return;
  channel_->onMessage = nullptr;
  channel_->onState = nullptr;
  channel_->cancel();
}

std::optional<MirrorPairCandidate::HandOver> MirrorPairCandidate::handOver(
    const std::function<void(const std::shared_ptr<MirrorChannel>&)>& install) {
  if (ended_ || handedOver_ || !channel_) return std::nullopt;
  handedOver_ = true;
  // Runs on the channel's queue before the held messages are moved out, so the session's callbacks
  // are in place before the next message is delivered there; the earlier ones come back in `held`,
  // in order of arrival.
  if (install) install(channel_);
  HandOver handOver{std::move(channel_), std::move(held_)};
  channel_ = nullptr;
  held_.clear();
  return handOver;
}

void MirrorPairCandidate::hold(MirrorMessage message) {
  if (!handedOver_ && !ended_) held_.push_back(std::move(message));
}

}  // namespace velmoria
