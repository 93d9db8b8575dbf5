#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"

namespace velmoria {
class MirrorChannel;
class MirrorHostSession;
class MirrorPairCandidate;
namespace platform {
class DispatchQueue;
class NetListener;
}  // namespace platform
}  // namespace velmoria

namespace velmoria::livetest {

// The host's pair listener as a paired viewer meets it: TLS keyed by the
// pairs it knows, on 127.0.0.1, on a queue "mirror.host.pairs" of its own.
// A connection whose introduction carries a valid proof is answered busy,
// or handed to a real host session, which takes the channel over and
// answers with the addresses; a wrong proof closes the connection, and a
// pair it does not know fails the TLS handshake.
class TestPairListener {
 public:
  enum class Answer { handOver, busy };

  TestPairListener();
  ~TestPairListener();
  TestPairListener(const TestPairListener&) = delete;
  TestPairListener& operator=(const TestPairListener&) = delete;

  // Listens again, on a new port, for exactly `known` (none: for nobody).
  void listenFor(std::vector<MirrorPairedDevice> known);
  // Where it can be reached now.
  MirrorMacAddresses addresses() const;
  // Proven connections go to `session`, showing the display they asked for
  // (adopted on a queue of the controller's), or are answered busy.
  void answer(Answer answer, std::shared_ptr<MirrorHostSession> session = nullptr);

  // What each hand-over gave: whether the session took the connection.
  viewertest::Recorder<bool> adopted;

 private:
  void accepted(const std::shared_ptr<MirrorChannel>& channel);

  std::shared_ptr<platform::DispatchQueue> queue_;
  std::shared_ptr<platform::DispatchQueue> controller_;

  mutable std::mutex mutex_;  // guards what follows
  std::shared_ptr<platform::NetListener> listener_;
  std::uint16_t port_ = 0;
  std::vector<MirrorPairedDevice> known_;
  Answer answer_ = Answer::busy;
  std::shared_ptr<MirrorHostSession> session_;
  std::vector<std::shared_ptr<MirrorChannel>> channels_;
  std::vector<std::shared_ptr<MirrorPairCandidate>> candidates_;
};

}  // namespace velmoria::livetest
