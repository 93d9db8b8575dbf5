#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Wire/MirrorMessage.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListenerError.h"
#include "VelmoriaPlatform/Crypto/SecretBytes.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria {

namespace platform {
class AvahiLoop;
class DispatchQueue;
class NetConnection;
class NetListener;
class ServiceAdvertiser;
struct NetConnectionState;
struct NetListenerState;
}  // namespace platform
class MirrorChannel;
class MirrorPairCandidate;

// The one listener through which paired viewers come back without an
// invitation: TLS 1.2 with one pre-shared key per paired device (the
// identity is the pair id), advertised as "_velmoria-remote._tcp" under this
// computer's service name. Every connection must open with an introduction
// (type 5, at most 256 bytes) that carries a proof of the pair key bound to
// this very TLS connection; a verified one becomes a MirrorPairCandidate
// handed to onCandidate, everything else is closed without a word. A
// connection that has not spoken within the proof timeout (handshake
// included) is closed, and at most maxWaiting of them wait at a time.
//
// Everything runs on its queue "mirror.host.pairs": the platform listener's
// handlers, every channel's callbacks, the proof deadlines, the callbacks
// below and every candidate operation. Handed-over channels keep running on
// that queue, which lives as long as any of them. Cancelling the listener
// closes the connections still waiting for their proof, never one a session
// already took over. Releasing it without cancel() leaves the platform
// listener running: its owner cancels first.
class MirrorPairListener final : public std::enable_shared_from_this<MirrorPairListener> {
 public:
  using StartCompletion = std::function<void(Result<std::uint16_t, MirrorPairListenerError> port)>;

  // How large an introduction may be (its length field counts the type byte).
  static constexpr std::uint32_t maxIntroductionLength = 256;
  // Connections that have not sent their introduction yet are kept up to this
  // many: the oldest still in its handshake gives way to a new one (the
  // oldest of all when every one completed it).
  static constexpr std::size_t maxWaiting = 16;
  // The DNS-SD service type paired viewers look for.
  static constexpr const char* serviceType = "_velmoria-remote._tcp";

  // What the listener tells and asks its owner, on its queue. Any may be empty.
  struct Callbacks {
    std::function<void(std::shared_ptr<MirrorPairCandidate> candidate)> onCandidate;
    std::function<void(const std::string& line)> onLog;
    // Asked once per accepted connection; stamped on its candidate. None: 0.
    std::function<int()> disconnectCount;
  };

  // `values`: the sessionValues of every paired device (the first of two
  // with the same session wins); `port`: the port to bind, 0 for any;
  // `name`: the service name to advertise through `discovery` (none, or no
  // loop: nothing is advertised). A failed advertisement is logged, never
  // fatal. Throws MirrorPairListenerCreationError when no TLS parameters can
  // be made from the values.
  static std::shared_ptr<MirrorPairListener> create(const std::vector<MirrorSessionValues>& values,
                                                    std::uint16_t port, std::optional<std::string> name,
                                                    int generation, std::chrono::nanoseconds proofTimeout,
                                                    Callbacks callbacks,
                                                    std::shared_ptr<platform::AvahiLoop> discovery = nullptr);
  ~MirrorPairListener();
  MirrorPairListener(const MirrorPairListener&) = delete;
  MirrorPairListener& operator=(const MirrorPairListener&) = delete;

  int generation() const { return generation_; }
  const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }

  // Binds and listens; `completion` gets the bound port once ready, or the
  // failure, exactly once, on the queue. Later states are only logged.
  // Once only; any thread.
  void start(StartCompletion completion);
  // Stops listening; `done` runs on the queue once the listener has stopped
  // (at once when there is nothing to stop). Any thread.
  void cancel(std::function<void()> done = nullptr);

 private:
  struct Pending;

  MirrorPairListener(std::shared_ptr<platform::NetListener> listener,
                     std::map<Bytes, platform::SecretBytes> keys, std::optional<std::string> name,
                     int generation, std::chrono::nanoseconds proofTimeout, Callbacks callbacks,
                     std::shared_ptr<platform::AvahiLoop> discovery);

  void log(const std::string& line) const;
  void stateChanged(const platform::NetListenerState& state);
  void answerStart(Result<std::uint16_t, MirrorPairListenerError> result);
  void advertise(std::uint16_t port);
  void accept(std::shared_ptr<platform::NetConnection> connection);
  void received(const std::shared_ptr<Pending>& pending, MirrorMessage message);
  void channelStateChanged(const std::shared_ptr<Pending>& pending,
                           const platform::NetConnectionState& state);
  void proofOverdue(const std::weak_ptr<Pending>& pending);
  void makeRoom();
  void close(const std::shared_ptr<Pending>& pending);
  void drop(const std::shared_ptr<Pending>& pending);
  void cancelOnQueue(std::function<void()> done);

  const std::shared_ptr<platform::DispatchQueue> queue_;
  const std::shared_ptr<platform::NetListener> listener_;
  const std::map<Bytes, platform::SecretBytes> keys_;
  const std::optional<std::string> name_;
  const int generation_;
  const std::chrono::nanoseconds proofTimeout_;
  const std::shared_ptr<platform::AvahiLoop> discovery_;
  const Callbacks callbacks_;

  // On the queue only.
  StartCompletion starting_;
  bool started_ = false;
  bool cancelled_ = false;
  std::vector<std::function<void()>> stoppedWaiters_;
  std::uint64_t accepted_ = 0;
  std::map<const MirrorChannel*, std::shared_ptr<Pending>> pending_;
  std::map<const MirrorChannel*, std::shared_ptr<MirrorChannel>> pendingChannels_;
  std::unique_ptr<platform::ServiceAdvertiser> advertiser_;
};

}  // namespace velmoria
