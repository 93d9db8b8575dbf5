/*
 * Adapts a MirrorChannel to the interface a host session uses. Most calls pass straight through;
 * the two handler setters go through onChannelQueue(), so the channel's callbacks are replaced on
 * the queue that calls them.
 */
#include "VelmoriaMirrorHost/Listener/NetworkHostChannel.h"

#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

namespace {

// Runs `change` on the channel's queue: at once when already there.
void onChannelQueue(const std::shared_ptr<MirrorChannel>& channel, std::function<void()> change) {
  // Running at once on the queue puts a handler set from inside a callback in effect before the
  // next event.
  if (channel->queue()->isCurrent()) return change();
  channel->queue()->async(std::move(change));
}

}  // namespace

NetworkHostChannel::NetworkHostChannel(std::shared_ptr<MirrorChannel> channel)
    : channel_(std::move(channel)) {}

std::string NetworkHostChannel::endpointDescription() const {
  return channel_->connection()->endpoint().description();
}

void NetworkHostChannel::setMessageHandler(MessageHandler handler) {
  // Captures the channel rather than this object, which may be gone by the time a queued change
  // runs.
  onChannelQueue(channel_, [channel = channel_, handler = std::move(handler)]() mutable {
    channel->onMessage = std::move(handler);
  });
}

void NetworkHostChannel::setStateHandler(StateHandler handler) {
  onChannelQueue(channel_, [channel = channel_, handler = std::move(handler)]() mutable {
    channel->onState = std::move(handler);
  });
}

void NetworkHostChannel::start() {
  channel_->start();
}

void NetworkHostChannel::send(const MirrorMessage& message, SendCompletion completion) {
  channel_->send(message, std::move(completion));
}

void NetworkHostChannel::cancel() {
  channel_->cancel();
}

std::optional<Bytes> NetworkHostChannel::channelBinding() const {
  return channel_->channelBinding();
}

}  // namespace velmoria
