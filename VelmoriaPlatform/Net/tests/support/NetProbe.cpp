/*
 * Bridges callbacks that run on dispatch queues to a test thread that blocks for them. Handlers
 * append to mutex-guarded logs held by shared pointers, and the waiting functions sleep on the
 * log's condition variable for at most eventWait. A listener probe wraps each accepted connection
 * in a connection probe, so both ends are observed alike. Handlers are installed before start, so
 * no early state is missed.
 */
#include "NetProbe.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <future>

namespace velmoria::platform::testing {

NetParameters pskParameters(std::vector<NetPreSharedKey> keys, std::vector<std::uint16_t> suites) {
  NetParameters parameters;
  parameters.preSharedKeys = std::move(keys);
  parameters.cipherSuites = std::move(suites);
  return parameters;
}

ConnectionProbe::ConnectionProbe(std::shared_ptr<NetConnection> connection)
    : connection(std::move(connection)) {
  // Captures the log rather than this, so a state reported after the probe is gone still has
  // somewhere to go.
  this->connection->setStateHandler([log = log_](const NetConnectionState& state) { log->add(state); });
}

void settle(const std::shared_ptr<DispatchQueue>& queue) {
  // Each empty sync waits behind the work queued before it. Three rounds therefore also cover work
  // queued by that work, and one step further.
  for (int round = 0; round < 3; ++round) queue->sync([] {});
}

ConnectionProbe::~ConnectionProbe() {
  connection->cancel();
  if (auto queue = connection->queue()) settle(queue);
}

// Searches the whole history, not just the latest state: after preparing and ready, a match for
// preparing still succeeds. The predicate runs with the log's mutex held, so it must not call back
// into this probe.
bool ConnectionProbe::waitFor(const std::function<bool(const NetConnectionState&)>& match) {
  std::unique_lock lock(log_->mutex);
  return log_->changed.wait_for(lock, eventWait, [&] {
    for (const auto& state : log_->states) {
      if (match(state)) return true;
    }
    return false;
  });
}

std::optional<NetConnectionState> ConnectionProbe::waitForOutcome() {
  auto isOutcome = [](const NetConnectionState& state) {
    return state.isReady() || state.isFailed() || state.isCancelled();
  };
  if (!waitFor(isOutcome)) return std::nullopt;
  // waitFor has released the lock by now, but states are only ever appended, so the first match is
  // still there to be found.
  std::lock_guard lock(log_->mutex);
  for (const auto& state : log_->states) {
    if (isOutcome(state)) return state;
  }
  return std::nullopt;
}

std::vector<NetConnectionState> ConnectionProbe::states() {
  std::lock_guard lock(log_->mutex);
  return log_->states;
}

ListenerProbe::ListenerProbe(NetParameters parameters, const std::shared_ptr<DispatchQueue>& queue,
                             const std::shared_ptr<DispatchQueue>& connectionQueue, std::uint16_t port)
    : listener(NetListener::create(std::move(parameters), port, "127.0.0.1")), queue_(queue) {
  listener->setStateHandler([log = log_](const NetListenerState& state) { log->add(state); });
  // Held weakly: the listener must not keep the test's queue alive.
  std::weak_ptr<DispatchQueue> startQueue = connectionQueue ? connectionQueue : queue;
  listener->setNewConnectionHandler(
      [accepted = accepted_, startQueue](const std::shared_ptr<NetConnection>& connection) {
        // The probe is made before the connection starts, so its handler also records the first
        // state. If the queue is already gone, the connection is kept but never started.
        auto probe = std::make_shared<ConnectionProbe>(connection);
        if (auto queue = startQueue.lock()) connection->start(queue);
        std::lock_guard lock(accepted->mutex);
        accepted->probes.push_back(probe);
        accepted->changed.notify_all();
      });
  listener->start(queue);
}

ListenerProbe::~ListenerProbe() {
  listener->cancel();
  if (auto queue = queue_.lock()) settle(queue);
}

std::uint16_t ListenerProbe::waitForPort() {
  std::unique_lock lock(log_->mutex);
  log_->changed.wait_for(lock, eventWait, [&] { return !log_->states.empty(); });
  // The first reported state decides: a listener that begins with anything but ready gives 0, as
  // does a timeout.
  return !log_->states.empty() && log_->states.front().isReady() ? listener->port().value_or(0) : 0;
}

std::shared_ptr<ConnectionProbe> ListenerProbe::accepted(std::size_t index) {
  std::unique_lock lock(accepted_->mutex);
  accepted_->changed.wait_for(lock, eventWait, [&] { return accepted_->probes.size() > index; });
  // Index 0 needs one accepted connection, index 1 needs two; a timeout gives null.
  return accepted_->probes.size() > index ? accepted_->probes[index] : nullptr;
}

std::size_t ListenerProbe::acceptedCount() {
  std::lock_guard lock(accepted_->mutex);
  return accepted_->probes.size();
}

Received receiveOnce(const std::shared_ptr<NetConnection>& connection, std::size_t minimum,
                     std::size_t maximum) {
  // Shared with the callback, which may still run after this function has timed out and returned.
  auto promise = std::make_shared<std::promise<Received>>();
  auto future = promise->get_future();
  connection->receive(minimum, maximum, [promise](const Result<NetReceived, NetError>& result) {
    promise->set_value(Received::of(result));
  });
  if (future.wait_for(eventWait) != std::future_status::ready) {
    return Received{{}, false, NetError{NetError::Kind::socket, "receive timed out", std::nullopt}};
  }
  return future.get();
}

Received Received::of(const Result<NetReceived, NetError>& result) {
  if (!result) return Received{{}, false, result.error()};
  return Received{result.value().content, result.value().isComplete, std::nullopt};
}

Received receiveAll(const std::shared_ptr<NetConnection>& connection, std::size_t count) {
  Received total;
  while (total.content.size() < count && !total.complete && !total.error) {
    // Each call takes whatever has arrived, up to 1048576 bytes, so the total may pass count: with
    // a count of 10, parts of 4 and 9 bytes give 13. A timed-out part carries an error and ends
    // the loop.
    auto part = receiveOnce(connection, 1, 1 << 20);
    total.content.insert(total.content.end(), part.content.begin(), part.content.end());
    total.complete = part.complete;
    total.error = part.error;
  }
  return total;
}

std::uint16_t unusedPort() {
  asio::io_context context;
  // Binding to port 0 makes the system choose a free port.
  asio::ip::tcp::acceptor acceptor(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();  // closed again when this returns
}

}  // namespace velmoria::platform::testing
