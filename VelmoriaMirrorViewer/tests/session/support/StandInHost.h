#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInClipboard.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"
#include "VelmoriaPlatform/Crypto/Crypto.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria::sessiontest {

using viewertest::Recorder;

enum class HostProofAnswer { addresses, busy };

// How a StandInHost answers on its own.
struct HostBehaviour {
  // A pairing introduction gets an offer; an accept gets `stored`.
  bool offersPairing = true;
  bool storesPairs = true;
  // What a checked proof gets; a proof that fails the check closes the
  // connection.
  HostProofAnswer proofAnswer = HostProofAnswer::addresses;
  // Written in the same write as the addresses, right behind them.
  std::vector<MirrorMessage> afterProof;
};

// A host as a viewer session sees it, made of the protocol library's pieces:
// a TLS listener for one invitation's values and a pair listener for the
// pairs it knows (restarted, on a new port, whenever it stores one), a
// channel per accepted connection on the host's queue, the host's side of
// the pairing handshake and its answer to a paired viewer's proof. Everything
// else (frames, display lists, control, clipboard) the test sends itself.
// Only 127.0.0.1 is used.
class StandInHost {
 public:
  using ProofAnswer = HostProofAnswer;
  using Behaviour = HostBehaviour;

  // What reached the host on one connection, and whether it has ended.
  struct Connection {
    Recorder<MirrorMessage> received;
    Recorder<bool> ended;  // one item once the connection failed or was cancelled
    // On the host queue only.
    std::shared_ptr<MirrorChannel> channel;
    std::optional<platform::X25519PrivateKey> offerKey;
    Bytes offeredPair;
  };

  explicit StandInHost(Behaviour behaviour = {}, std::vector<MirrorDevicePair> known = {});
  ~StandInHost();
  StandInHost(const StandInHost&) = delete;
  StandInHost& operator=(const StandInHost&) = delete;

  // The invitation's values, with the listener's port and 127.0.0.1.
  MirrorSessionValues invitation() const;
  // Where the pair listener can be reached now.
  MirrorMacAddresses addresses() const;
  const Bytes& mac() const { return mac_; }

  bool waitForConnections(std::size_t count) { return accepted_.waitForCount(count); }
  // The connection accepted `index`-th (from 0), on either listener; waits for it.
  Connection& connection(std::size_t index);

  void send(std::size_t index, const MirrorMessage& message);
  // The messages as one write, so that the viewer receives them together.
  void sendTogether(std::size_t index, const std::vector<MirrorMessage>& messages);
  // Raw bytes, framed or not.
  void sendBytes(std::size_t index, Bytes bytes);
  void close(std::size_t index);
  // Sends a pairing offer, as the host does for a pairing introduction; the
  // viewer's accept is then stored unless the behaviour says otherwise.
  void offerPairing(std::size_t index);

  // Pairs stored by the handshake, as the host keeps them.
  Recorder<MirrorDevicePair>& stored() { return stored_; }
  platform::DispatchQueue& queue() { return *queue_; }
  // Answers the clipboard messages of every connection.
  StandInClipboard& clipboard() { return clipboard_; }

 private:
  void startPairListener();  // under mutex_
  void adopt(std::shared_ptr<platform::NetConnection> connection);
  void received(Connection& connection, const MirrorMessage& message);
  void introduced(Connection& connection, const MirrorIntroduction& introduction);
  void offer(Connection& connection);
  void accepted(Connection& connection, const MirrorPairingMessage::Accept& accept);

  const Behaviour behaviour_;
  const Bytes mac_;
  MirrorSessionValues values_;
  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.host");
  std::shared_ptr<platform::DispatchQueue> listenQueue_ = platform::DispatchQueue::create("test.host.listen");

  mutable std::mutex mutex_;  // guards what follows
  std::vector<MirrorDevicePair> known_;
  std::shared_ptr<platform::NetListener> sessionListener_;
  std::shared_ptr<platform::NetListener> pairListener_;
  std::uint16_t pairPort_ = 0;
  std::vector<std::shared_ptr<Connection>> connections_;

  StandInClipboard clipboard_;
  Recorder<int> accepted_;
  Recorder<MirrorDevicePair> stored_;
};

}  // namespace velmoria::sessiontest
