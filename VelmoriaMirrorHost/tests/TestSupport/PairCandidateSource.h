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
  PairCandidateSource(const PairCandidateSource&) = delete;
  PairCandidateSource& operator=(const PairCandidateSource&) = delete;

  // The values with the bound port, for a viewer.
  const MirrorSessionValues& clientValues() const { return clientValues_; }
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // The next candidate, once its introduction arrived (none on timeout).
  std::shared_ptr<MirrorPairCandidate> waitForCandidate();
  // Waits until `count` messages are held by the last candidate.
  bool waitForHeld(std::size_t count);

 private:
  // What the listener's and the channels' handlers write, held by them: a
  // channel a session took over may still deliver after this object went.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<MirrorChannel>> channels;
    std::vector<std::shared_ptr<MirrorPairCandidate>> candidates;
    std::size_t taken = 0;
    std::size_t held = 0;
  };

  static void accepted(const std::shared_ptr<Shared>& shared, const std::shared_ptr<MirrorChannel>& channel);

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<platform::NetListener> listener_;
  MirrorSessionValues clientValues_;
};

}  // namespace velmoria::hosttest
