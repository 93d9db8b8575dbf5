#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"

namespace velmoria {
class MirrorChannel;
namespace platform {
class DispatchQueue;
class NetListener;
}  // namespace platform
}  // namespace velmoria

namespace velmoria::hosttest {

// A stand-in for the pair listener: accepts TLS connections keyed by
// `values` on loopback, on a queue "mirror.host.pairs" of its own, and makes
// a MirrorPairCandidate of each connection whose first message is an
// introduction with a proof (which it does not check), holding what
// follows until a session takes the channel over.
class PairCandidateSource {
 public:
  explicit PairCandidateSource(const MirrorSessionValues& values);
  ~PairCandidateSource();

  // The values with the bound port, for a viewer.
  const MirrorSessionValues& clientValues() const { return clientValues_; }
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // The next candidate, once its introduction arrived (none on timeout).
  std::shared_ptr<MirrorPairCandidate> waitForCandidate();
  // Waits until `count` messages are held by the last candidate.
  bool waitForHeld(std::size_t count);

 private:
  void accepted(const std::shared_ptr<MirrorChannel>& channel);

  const std::shared_ptr<platform::DispatchQueue> queue_;
  std::shared_ptr<platform::NetListener> listener_;
  MirrorSessionValues clientValues_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<MirrorChannel>> channels_;
  std::vector<std::shared_ptr<MirrorPairCandidate>> candidates_;
  std::size_t taken_ = 0;
  std::size_t held_ = 0;
};

}  // namespace velmoria::hosttest
