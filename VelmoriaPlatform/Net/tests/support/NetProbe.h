#pragma once

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetConnection.h"
#include "VelmoriaPlatform/Net/NetListener.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmoria::platform::testing {

// Generous: only a hung connection takes this long.
inline constexpr std::chrono::seconds eventWait{10};

// TLS cipher suites the system speaks.
inline constexpr std::uint16_t chachaSuite = 0xCCAC;
inline constexpr std::uint16_t aesSuite = 0x00A8;

NetParameters pskParameters(std::vector<NetPreSharedKey> keys,
                            std::vector<std::uint16_t> suites = {chachaSuite, aesSuite});

// States reported from a queue, waited for on the test thread.
template <class State>
struct StateLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<State> states;

  void add(const State& state) {
    std::lock_guard lock(mutex);
    states.push_back(state);
    changed.notify_all();
  }
};

// Lets work already queued on `queue` run, and what that work queues in turn:
// after a cancel, the connection's aborted operations have completed.
void settle(const std::shared_ptr<DispatchQueue>& queue);

// Records the states a connection reports. When it goes it cancels the
// connection and lets the cancel settle, so that the connection no longer
// holds its queue and the test's release of the queue ends the queue's thread.
class ConnectionProbe {
 public:
  explicit ConnectionProbe(std::shared_ptr<NetConnection> connection);
  ~ConnectionProbe();

  // Waits for the first ready, failed or cancelled state and returns it.
  std::optional<NetConnectionState> waitForOutcome();
  // Waits until some reported state satisfies `match`.
  bool waitFor(const std::function<bool(const NetConnectionState&)>& match);
  std::vector<NetConnectionState> states();

  const std::shared_ptr<NetConnection> connection;

 private:
  std::shared_ptr<StateLog<NetConnectionState>> log_ = std::make_shared<StateLog<NetConnectionState>>();
};

// A listener on 127.0.0.1 whose accepted connections are started on
// `connectionQueue` (the listener's own queue when absent) and probed.
class ListenerProbe {
 public:
  ListenerProbe(NetParameters parameters, const std::shared_ptr<DispatchQueue>& queue,
                const std::shared_ptr<DispatchQueue>& connectionQueue = nullptr, std::uint16_t port = 0);
  ~ListenerProbe();

  // Waits for ready and returns the bound port (0 when it failed).
  std::uint16_t waitForPort();
  // Waits for the n-th accepted connection (from 0).
  std::shared_ptr<ConnectionProbe> accepted(std::size_t index);
  std::size_t acceptedCount();

  const std::shared_ptr<NetListener> listener;

 private:
  struct Accepted {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<ConnectionProbe>> probes;
  };
  std::weak_ptr<DispatchQueue> queue_;
  std::shared_ptr<StateLog<NetListenerState>> log_ = std::make_shared<StateLog<NetListenerState>>();
  std::shared_ptr<Accepted> accepted_ = std::make_shared<Accepted>();
};

// Receives until `count` bytes arrived, the stream ended or it failed.
struct Received {
  Bytes content;
  bool complete = false;
  std::optional<NetError> error;

  static Received of(const Result<NetReceived, NetError>& result);
};
Received receiveAll(const std::shared_ptr<NetConnection>& connection, std::size_t count);

// One receive call, waited for.
Received receiveOnce(const std::shared_ptr<NetConnection>& connection, std::size_t minimum,
                     std::size_t maximum);

// A loopback port that nothing listens on right now.
std::uint16_t unusedPort();

// The error of a send's result, if it failed.
inline std::optional<NetError> errorOf(const Result<void, NetError>& result) {
  return result ? std::nullopt : std::optional<NetError>(result.error());
}

}  // namespace velmoria::platform::testing
