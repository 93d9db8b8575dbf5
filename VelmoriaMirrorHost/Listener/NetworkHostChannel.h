#pragma once

#include <memory>

#include "VelmoriaMirrorHost/Listener/MirrorHostChannel.h"

namespace velmoria {

class MirrorChannel;

// A MirrorChannel as a host session holds it: its callbacks, start, send and
// cancel, with handlers set on the channel's own queue.
class NetworkHostChannel final : public MirrorHostChannel {
 public:
  explicit NetworkHostChannel(std::shared_ptr<MirrorChannel> channel);

  std::string endpointDescription() const override;
  void setMessageHandler(MessageHandler handler) override;
  void setStateHandler(StateHandler handler) override;
  void start() override;
  void send(const MirrorMessage& message, SendCompletion completion = nullptr) override;
  void cancel() override;
  std::optional<Bytes> channelBinding() const override;

  const std::shared_ptr<MirrorChannel>& channel() const { return channel_; }

 private:
  const std::shared_ptr<MirrorChannel> channel_;
};

}  // namespace velmoria
