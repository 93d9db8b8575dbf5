/*
 * Lets a blocking test thread observe a channel or bare connection that works on its own dispatch
 * queue. Callbacks on that queue put messages, states, ends and byte chunks into shared mailboxes,
 * and the wait methods block on a mailbox until its contents satisfy a condition. Handlers must be
 * installed before start, or early events would be lost. Both destructors cancel first, then drop
 * their own reference, and only then wait for the queue to wind down.
 */
#include "VelmoriaMirror/tests/transport/support/ChannelProbe.h"

#include <numeric>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"

namespace velmoria::loopback {

using platform::NetConnectionState;

namespace {

// Searches the whole recorded history, not just the latest state: after ready and then cancelled,
// a wait for ready still succeeds.
bool hasState(Mailbox<NetConnectionState>& states, bool (NetConnectionState::*is)() const) {
  return states.waitFor([is](const std::vector<NetConnectionState>& all) {
    for (const auto& state : all) {
      if ((state.*is)()) return true;
    }
    return false;
  });
}

// Keeps one receive pending until the stream ends; holds the connection
// weakly so that a peer that went away stops.
void receiveInto(const std::weak_ptr<platform::NetConnection>& weak,
                 const std::shared_ptr<Mailbox<Bytes>>& chunks) {
  // The strong reference lasts for this call only; the pending callback carries the weak one.
  auto connection = weak.lock();
  if (!connection) return;
  connection->receive(1, 1 << 20, [weak, chunks](Result<platform::NetReceived, platform::NetError> result) {
    if (!result) return;
    // Content is stored before isComplete is checked, because the last result may bring bytes
    // along with the end of the stream.
    if (!result.value().content.empty()) chunks->add(std::move(result.value().content));
    if (!result.value().isComplete) receiveInto(weak, chunks);
  });
}

}  // namespace

ChannelProbe::ChannelProbe(std::shared_ptr<MirrorChannel> channelToProbe,
                           const std::function<void(MirrorChannel&)>& configure)
    : channel(std::move(channelToProbe)) {
  // These handlers capture the mailbox pointers and not `this`, so one that still runs while the
  // probe is being destroyed has a valid place to write.
  channel->onMessage = [messages = messages](MirrorMessage message) { messages->add(std::move(message)); };
  channel->onState = [states = states](const NetConnectionState& state) { states->add(state); };
  channel->onEnd = [ends = ends](const MirrorChannelEnd& end) { ends->add(end); };
  // Runs after the handlers above are set, so it can replace them; a replaced handler no longer
  // fills its mailbox.
  if (configure) configure(*channel);
  channel->start();
}

ChannelProbe::~ChannelProbe() {
  // Fetched first, since the channel pointer is null by the time the queue is released.
  auto queue = channel->queue();
  channel->cancel();
  channel.reset();
  releaseWhenIdle(queue);
}

std::unique_ptr<ChannelProbe> ChannelProbe::connect(const MirrorSessionValues& values,
                                                    const std::string& host,
                                                    const std::function<void(MirrorChannel&)>& configure) {
  return std::make_unique<ChannelProbe>(
      MirrorChannel::create(values, host, platform::DispatchQueue::create("test.client")), configure);
}

std::unique_ptr<ChannelProbe> ChannelProbe::serve(std::shared_ptr<platform::NetConnection> connection,
                                                  const std::function<void(MirrorChannel&)>& configure) {
  return std::make_unique<ChannelProbe>(
      MirrorChannel::create(std::move(connection), platform::DispatchQueue::create("test.server")),
      configure);
}

bool ChannelProbe::waitForReady() {
  return hasState(*states, &NetConnectionState::isReady);
}
bool ChannelProbe::waitForCancelled() {
  return hasState(*states, &NetConnectionState::isCancelled);
}

bool ChannelProbe::ended() {
  return channel->queue()->sync([&] { return channel->ended(); });
}

std::optional<platform::NetError> ChannelProbe::receiveError() {
  return channel->queue()->sync([&] { return channel->receiveError(); });
}

std::optional<MirrorChannelEnd> ChannelProbe::end() {
  return channel->queue()->sync([&] { return channel->end(); });
}

RawPeer::RawPeer(std::shared_ptr<platform::NetConnection> connectionToUse)
    : connection(std::move(connectionToUse)), queue_(platform::DispatchQueue::create("test.raw")) {
  connection->setStateHandler([states = states_](const NetConnectionState& state) { states->add(state); });
  connection->start(queue_);
  receiveMore();
}

RawPeer::~RawPeer() {
  connection->cancel();
  connection.reset();
  releaseWhenIdle(queue_);
}

void RawPeer::receiveMore() {
  receiveInto(connection, chunks_);
}

bool RawPeer::waitForReady() {
  return hasState(*states_, &NetConnectionState::isReady);
}

// The completion shares ownership of the mailbox, so it can still run after a wait that gave up.
// False means either a failed write or no completion in time.
bool RawPeer::send(Bytes bytes) {
  auto written = std::make_shared<Mailbox<bool>>();
  connection->send(std::move(bytes),
                   [written](const Result<void, platform::NetError>& result) { written->add(result.ok()); });
  return written->waitForCount(1) && written->items().front();
}

// Sums over chunks because a stream may split data anywhere: chunks of 3 and 5 bytes satisfy a
// count of 8.
bool RawPeer::waitForBytes(std::size_t count) {
  return chunks_->waitFor([count](const std::vector<Bytes>& chunks) {
    std::size_t total = 0;
    for (const auto& chunk : chunks) total += chunk.size();
    return total >= count;
  });
}

Bytes RawPeer::received() {
  Bytes all;
  for (const auto& chunk : chunks_->items()) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

}  // namespace velmoria::loopback
