#include "VelmoriaMirrorHost/tests/TestSupport/PairCandidateSource.h"

#include <future>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria::hosttest {

PairCandidateSource::PairCandidateSource(const MirrorSessionValues& values)
    : queue_(platform::DispatchQueue::create("mirror.host.pairs")), clientValues_(values) {
  listener_ = platform::NetListener::create(MirrorTransport::parameters(values), 0, "127.0.0.1");
  std::promise<void> ready;
  listener_->setStateHandler(
      [&ready, once = std::make_shared<bool>(false)](const platform::NetListenerState&) {
        if (!std::exchange(*once, true)) ready.set_value();
      });
  listener_->setNewConnectionHandler([this](std::shared_ptr<platform::NetConnection> connection) {
    accepted(MirrorChannel::create(std::move(connection), queue_));
  });
  listener_->start(queue_);
  ready.get_future().wait();
  queue_->sync([&] { listener_->setStateHandler(nullptr); });
  clientValues_.port = listener_->port().value_or(0);
}

PairCandidateSource::~PairCandidateSource() {
  listener_->cancel();
  queue_->sync([&] {
    for (const auto& candidate : candidates_) candidate->close();
    for (const auto& channel : channels_) channel->cancel();
  });
}

void PairCandidateSource::accepted(const std::shared_ptr<MirrorChannel>& channel) {
  {
    std::lock_guard lock(mutex_);
    channels_.push_back(channel);
  }
  auto slot = std::make_shared<std::shared_ptr<MirrorPairCandidate>>();
  channel->onState = [slot](const platform::NetConnectionState& state) {
    if ((state.isFailed() || state.isCancelled()) && *slot) (*slot)->markEnded();
  };
  std::weak_ptr<MirrorChannel> weak = channel;
  channel->onMessage = [this, slot, weak](MirrorMessage message) {
    if (*slot) {
      (*slot)->hold(std::move(message));
      {
        std::lock_guard lock(mutex_);
        ++held_;
      }
      changed_.notify_all();
      return;
    }
    auto channel = weak.lock();
    const auto* introduction = std::get_if<MirrorMessage::Introduction>(&message.value);
    if (!channel || !introduction) return;
    auto request = MirrorPairCandidate::Request::of(introduction->introduction);
    if (!request) return;
    *slot = MirrorPairCandidate::create(std::move(*request), 1, 0, channel);
    {
      std::lock_guard lock(mutex_);
      candidates_.push_back(*slot);
      held_ = 0;
    }
    changed_.notify_all();
  };
  channel->start();
}

std::shared_ptr<MirrorPairCandidate> PairCandidateSource::waitForCandidate() {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, eventWait, [&] { return candidates_.size() > taken_; })) return nullptr;
  return candidates_[taken_++];
}

bool PairCandidateSource::waitForHeld(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, eventWait, [&] { return held_ >= count; });
}

}  // namespace velmoria::hosttest
