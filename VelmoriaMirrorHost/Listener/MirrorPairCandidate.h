#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Device/MirrorIntroduction.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

class MirrorChannel;
namespace platform {
class DispatchQueue;
}

// A paired viewer's connection whose proof the pair listener verified,
// waiting for the host controller to refuse it or for a session to take its
// channel over. Everything but the fixed facts belongs to the channel's
// queue (the pair listener's); refuse() may be called from anywhere.
class MirrorPairCandidate : public std::enable_shared_from_this<MirrorPairCandidate> {
 public:
  // What the viewer's introduction said.
  struct Request {
    Bytes pair;     // the proof's 16-byte pair id
    Bytes attempt;  // the proof's 8-byte attempt stamp
    std::optional<std::uint32_t> display;
    bool showAll = false;  // MirrorIntroduction::asksForAllDisplays
    bool viewing = false;
    MirrorQuality quality = MirrorQuality::standard;  // standard when absent
    bool readsForm = false;                           // the introduction carried a form byte
    std::optional<MirrorMacForm> form;
    std::optional<std::string> name;

    // The request of an introduction that carries a proof; none without one.
    static std::optional<Request> of(const MirrorIntroduction& introduction);
  };

  // The channel and the messages received after the introduction.
  struct HandOver {
    std::shared_ptr<MirrorChannel> channel;
    std::vector<MirrorMessage> held;
  };

  // Where and when it was accepted: the fixed facts beside the request.
  struct Origin {
    int generation = 0;       // of the pair listener that verified it
    int disconnectCount = 0;  // the controller's count when it was accepted
  };

  static std::shared_ptr<MirrorPairCandidate> create(Request request, Origin origin,
                                                     std::shared_ptr<MirrorChannel> channel);

  // A candidate nobody took over closes its connection as it goes.
  ~MirrorPairCandidate();
  MirrorPairCandidate(const MirrorPairCandidate&) = delete;
  MirrorPairCandidate& operator=(const MirrorPairCandidate&) = delete;

  const Request request;
  const int generation;       // of the pair listener that verified it
  const int disconnectCount;  // the controller's count when it was accepted
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // On the queue: not ended and not closed.
  bool isOpen() const { return !ended_; }
  bool isHandedOver() const { return handedOver_; }
  // On the queue: how many messages wait for the hand-over.
  std::size_t heldCount() const { return held_.size(); }
  // Closes the candidate on its queue, later: nothing is sent, the viewer
  // sees its connection close. Any thread.
  void refuse();
  // On the queue: marks it ended, clears the channel's callbacks and
  // cancels its connection.
  void close();

  // On the queue: none once ended or handed over. Otherwise calls `install`
  // with the channel (where the session puts its callbacks), then gives the
  // channel and the held messages away.
  std::optional<HandOver> handOver(const std::function<void(const std::shared_ptr<MirrorChannel>&)>& install);

  // For the pair listener, on the queue: a message that arrived before the
  // hand-over (dropped after it), and the end of the connection.
  void hold(MirrorMessage message);
  void markEnded() { ended_ = true; }

 private:
  MirrorPairCandidate(Request request, Origin origin, std::shared_ptr<MirrorChannel> channel);

  const std::shared_ptr<platform::DispatchQueue> queue_;
  std::shared_ptr<MirrorChannel> channel_;  // none once handed over
  std::vector<MirrorMessage> held_;
  bool ended_ = false;
  bool handedOver_ = false;
};

}  // namespace velmoria
