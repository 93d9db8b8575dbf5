// Video frames through a channel pair over loopback TLS: throughput and the
// time from send() to delivery, for a burst and for the host's pacing (at
// most two frames unacknowledged).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"
#include "VelmoriaMirror/Transport/MirrorTransport.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetListener.h"

using namespace velmoria;
using Clock = std::chrono::steady_clock;

namespace {

// The two ends of one TLS connection and the listener that accepted it. run() holds all three
// until its figures are printed; the receiver exists only after the listener has accepted the
// sender's connection.
struct Pair {
  std::shared_ptr<platform::NetListener> listener;
  std::shared_ptr<MirrorChannel> sender;
  std::shared_ptr<MirrorChannel> receiver;
};

// Blocks until `ready` holds; the callbacks notify under the same mutex.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  // The predicate is tested under the mutex and again after each wake-up, so a change made before
  // the wait began still counts and a spurious wake-up does no harm.
  template <class P>
  void wait(P ready) {
    std::unique_lock lock(mutex);
    changed.wait(lock, ready);
  }
  // The change is made with the mutex held, so it cannot fall between a waiter's test and its
  // sleep, where the wake-up would be lost.
  template <class F>
  void update(F change) {
    std::lock_guard lock(mutex);
    change();
    changed.notify_all();
  }
};

// Both ends are built from the same random key and session. The listener has to be ready before
// the sender is made, because port 0 asks the system for a free port and the number is known only
// then.
Pair connect() {
  MirrorSessionValues values;
  values.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
  values.session = MirrorPairCrypto::randomBytes(16);
  Pair pair;
  Signal signal;
  bool listening = false;
  int ready = 0;
  pair.listener = platform::NetListener::create(MirrorTransport::parameters(values), 0, "127.0.0.1");
  pair.listener->setStateHandler([&](const platform::NetListenerState& state) {
    if (state.isReady()) signal.update([&] { listening = true; });
  });
  auto onReady = [&](const platform::NetConnectionState& state) {
    if (state.isReady()) signal.update([&] { ++ready; });
  };
  pair.listener->setNewConnectionHandler([&](std::shared_ptr<platform::NetConnection> connection) {
    // This runs on the listener's side while connect() waits. Storing the receiver under the
    // signal's mutex makes it visible to the caller once its wait on `ready` returns.
    signal.update([&] {
      pair.receiver =
          MirrorChannel::create(std::move(connection), platform::DispatchQueue::create("bench.receiver"));
      pair.receiver->onState = onReady;
      pair.receiver->start();
    });
  });
  pair.listener->start(platform::DispatchQueue::create("bench.listener"));
  signal.wait([&] { return listening; });
  values.port = *pair.listener->port();
  pair.sender = MirrorChannel::create(values, "127.0.0.1", platform::DispatchQueue::create("bench.sender"));
  pair.sender->onState = onReady;
  pair.sender->start();
  // One report comes from each end; a single one would not prove that the other end can already
  // take frames.
  signal.wait([&] { return ready == 2; });
  return pair;
}

// The sequence number goes into the first four bytes, highest byte first: 258 becomes 0, 0, 1, 2.
// `size` must therefore be at least 4.
MirrorMessage frameOf(std::size_t size, std::uint32_t sequence) {
  MirrorVideoFrame frame;
  frame.sample.assign(size, 0x5A);
  for (int i = 0; i < 4; ++i)
    frame.sample[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sequence >> (24 - 8 * i));
  return MirrorMessage::video(std::move(frame));
}

// Reverses frameOf(): 0, 0, 1, 2 gives 1 * 256 + 2 = 258. A message that is not video makes
// std::get throw.
std::uint32_t sequenceOf(const MirrorMessage& message) {
  const Bytes& sample = std::get<MirrorMessage::Video>(message.value).frame.sample;
  return (std::uint32_t{sample[0]} << 24) | (std::uint32_t{sample[1]} << 16) |
         (std::uint32_t{sample[2]} << 8) | std::uint32_t{sample[3]};
}

// Takes the value at p times the count in sorted order, so 200 values and p = 0.50 give index 100.
// The cap keeps p = 1 inside the vector; at least one value is required.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t index =
      std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  return values[index];
}

// What one run sends: `count` frames of `size` bytes, at most `window` of
// them unacknowledged (0: no limit).
struct Load {
  std::size_t size = 0;
  std::uint32_t count = 0;
  std::uint32_t window = 0;
};

// Sends `load` and prints the figures.
void run(const char* label, Load load) {
  Pair pair = connect();
  std::vector<Clock::time_point> sent(load.count), delivered(load.count);
  Signal signal;
  std::uint32_t received = 0, acked = 0;
  // The handler is set on the channel's own queue, so that it does not change while a callback
  // there reads it.
  pair.receiver->queue()->sync([&] {
    pair.receiver->onMessage = [&](const MirrorMessage& message) {
      const auto now = Clock::now();
      const std::uint32_t sequence = sequenceOf(message);
      // Written before `received` is raised under the mutex, so the final wait for all frames also
      // makes every delivery time readable on the sending thread.
      delivered[sequence] = now;
      signal.update([&] { ++received; });
      if (load.window) pair.receiver->send(MirrorMessage::frameAck());
    };
  });
  pair.sender->queue()->sync(
      [&] { pair.sender->onMessage = [&](const MirrorMessage&) { signal.update([&] { ++acked; }); }; });

  // All messages are built before the clock starts, which keeps filling their samples out of the
  // throughput.
  std::vector<MirrorMessage> frames;
  frames.reserve(load.count);
  for (std::uint32_t i = 0; i < load.count; ++i) frames.push_back(frameOf(load.size, i));

  const auto start = Clock::now();
  for (std::uint32_t i = 0; i < load.count; ++i) {
    // i frames have been sent at this point, so i - acked are outstanding. With a window of 2,
    // frame 2 waits until one acknowledgement is in: 2 - 0 is not below 2, 2 - 1 is. The wait
    // lowers the throughput but not the latency, as the send time is taken after it.
    if (load.window) signal.wait([&] { return i - acked < load.window; });
    sent[i] = Clock::now();
    pair.sender->send(frames[i]);
  }
  // Waits for deliveries, not for acknowledgements; in a paced run the last of those may still be
  // under way.
  signal.wait([&] { return received == load.count; });
  const auto end = Clock::now();

  std::vector<double> latencies;
  for (std::uint32_t i = 0; i < load.count; ++i) {
    latencies.push_back(std::chrono::duration<double, std::milli>(delivered[i] - sent[i]).count());
  }
  const double seconds = std::chrono::duration<double>(end - start).count();
  // Megabytes here are millions of bytes, while the frame size is printed in KiB: 3000 frames of
  // 64 KiB are 196.6 MB.
  const double megabytes = static_cast<double>(load.size) * load.count / 1e6;
  std::printf("%-22s %8zu KiB  %5u frames  %8.1f MB/s  p50 %8.3f ms  p99 %8.3f ms\n", label, load.size / 1024,
              load.count, megabytes / seconds, percentile(latencies, 0.50), percentile(latencies, 0.99));

  pair.sender->cancel();
  pair.receiver->cancel();
  pair.listener->cancel();
  // Let the cancellations run before the callbacks' captures go out of scope.
  pair.receiver->queue()->sync([&] { pair.receiver->onMessage = nullptr; });
  pair.sender->queue()->sync([&] { pair.sender->onMessage = nullptr; });
}

}  // namespace

int main() {
  struct Case {
    std::size_t size;
    std::uint32_t count;
  };
  // The counts fall as the sizes grow, so that each run moves roughly 200 MB.
  const Case cases[] = {{64 * 1024UL, 3000}, {256 * 1024UL, 800}, {1024 * 1024UL, 200}};
  for (const Case& c : cases) run("burst", {.size = c.size, .count = c.count, .window = 0});
  for (const Case& c : cases) run("paced (2 unacked)", {.size = c.size, .count = c.count, .window = 2});
  return 0;
}
