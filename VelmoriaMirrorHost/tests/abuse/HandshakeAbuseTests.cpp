// A pair listener and a session listener under broken peers: connections
// cut after every byte of a recorded TLS handshake and introduction, cut
// after every byte of an introduction with its proof inside a live TLS
// session, and connections of random bytes. Both keep accepting, a real
// viewer still connects afterwards, and no descriptor stays behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"

namespace velmoria {
namespace {

using hosttest::Collected;
using hosttest::MirrorTestViewer;

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Waits until the process has at most `limit` descriptors open, for as long
// as their number keeps falling: a listener working through a flood of
// connections takes what the machine needs; one that stopped closing them
// fails after eventWait without progress.
bool waitForDescriptors(std::size_t limit) {
  std::size_t lowest = openDescriptors();
  auto progressed = std::chrono::steady_clock::now();
  while (lowest > limit) {
    if (std::chrono::steady_clock::now() - progressed > hosttest::eventWait) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t open = openDescriptors();
    if (open < lowest) progressed = std::chrono::steady_clock::now();
    lowest = std::min(lowest, open);
  }
  return true;
}

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `bytes` on a fresh connection and closes it.
void sendAndClose(std::uint16_t port, ByteView bytes) {
  const int fd = connectTo(port);
  ASSERT_GE(fd, 0);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Runs `work(i)` for i in [0, count) on a few threads at once.
void inParallel(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    });
  }
  for (auto& thread : threads) thread.join();
}

// A TCP relay on loopback that records what the client sends to `target`.
class RecordingRelay {
 public:
  explicit RecordingRelay(std::uint16_t target) : target_(target) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "the relay cannot bind a loopback port (errno " << errno << ")";
    ::listen(listenFd_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~RecordingRelay() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
  }

  std::uint16_t port() const { return port_; }
  Bytes recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

 private:
  void run() {
    pollfd accepting{listenFd_, POLLIN, 0};
    while (!stop_ && ::poll(&accepting, 1, 20) == 0) {
    }
    if (stop_) return;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = connectTo(target_);
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    std::uint8_t buffer[4096];
    while (!stop_) {
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        {
          std::lock_guard lock(mutex_);
          recorded_.insert(recorded_.end(), buffer, buffer + n);
        }
        ::send(server, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        ::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
    }
    ::close(client);
    ::close(server);
  }

  const std::uint16_t target_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  Bytes recorded_;
};

MirrorMessage introductionWithProof(const MirrorPairedDevice& device, const Bytes& binding) {
  MirrorIntroduction introduction;
  const Bytes attempt{0, 0, 1, 2, 3, 4, 5, 6};
  introduction.proof =
      MirrorPairProof{device.id, attempt, MirrorPairCrypto::proof(device.key.reveal(), binding, attempt)};
  introduction.name = "Abuser";
  return MirrorMessage::introduction(std::move(introduction));
}

// Every way of breaking off: a recorded client's bytes cut at every offset
// on raw TCP, the introduction cut at every offset inside live TLS, random
// bytes. Each flood is let through (every connection of it closed on both
// ends) before the next, so that the handshakes of the second never wait
// behind a backlog of the first however slow the machine is.
void abuse(std::uint16_t port, const MirrorSessionValues& values, const Bytes& recorded,
           const Bytes& introduction) {
  const std::size_t descriptors = openDescriptors();
  inParallel(recorded.size(),
             [&](std::size_t offset) { sendAndClose(port, ByteView(recorded.data(), offset)); });
  EXPECT_TRUE(waitForDescriptors(descriptors)) << "the listener keeps the cut connections";

  inParallel(introduction.size(), [&](std::size_t offset) {
    MirrorTestViewer::Options options;
    options.introduction = std::nullopt;
    options.decode = false;
    auto viewer = MirrorTestViewer::connect(values, options);
    if (!viewer->waitForReady()) return ADD_FAILURE() << "no handshake at offset " << offset;
    if (offset > 0) viewer->sendBytes(Bytes(introduction.begin(), introduction.begin() + offset));
    viewer->close();
  });

  std::mt19937 random(20261216);
  std::vector<Bytes> noise(200);
  for (auto& bytes : noise) {
    bytes.resize(1 + random() % 600);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  }
  inParallel(noise.size(), [&](std::size_t index) { sendAndClose(port, noise[index]); });
  EXPECT_TRUE(waitForDescriptors(descriptors)) << "the listener keeps the noise connections";
}

MirrorPairedDevice makeDevice() {
  MirrorPairedDevice device;
  device.id = MirrorPairCrypto::randomBytes(16);
  device.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
  return device;
}

TEST(HandshakeAbuseTest, ThePairListenerSurvivesBrokenPeersAndStillVerifiesARealViewer) {
  const std::size_t descriptors = openDescriptors();
  {
    const MirrorPairedDevice device = makeDevice();
    Collected<std::shared_ptr<MirrorPairCandidate>> candidates;
    MirrorPairListener::Callbacks callbacks;
    callbacks.onCandidate = [add = candidates.adder()](std::shared_ptr<MirrorPairCandidate> candidate) {
      candidate->close();
      add(std::move(candidate));
    };
    auto listener = MirrorPairListener::create({device.sessionValues()}, 0, std::nullopt, 1,
                                               std::chrono::seconds(2), std::move(callbacks));
    Collected<Result<std::uint16_t, MirrorPairListenerError>> started;
    listener->start(started.adder());
    ASSERT_TRUE(started.waitForCount(1));
    const std::uint16_t port = started.items().front().value();
    MirrorSessionValues values = device.sessionValues();
    values.port = port;

    // A real viewer through a relay: what it sends is the fixture.
    Bytes recorded;
    Bytes introduction;
    {
      RecordingRelay relay(port);
      MirrorSessionValues relayed = values;
      relayed.port = relay.port();
      MirrorTestViewer::Options options;
      options.introduction = std::nullopt;
      options.decode = false;
      auto viewer = MirrorTestViewer::connect(relayed, options);
      ASSERT_TRUE(viewer->waitForReady());
      const MirrorMessage message = introductionWithProof(device, viewer->channelBinding().value());
      introduction = MirrorWire::encode(message);
      viewer->send(message);
      ASSERT_TRUE(candidates.waitForCount(1));
      viewer->close();
      ASSERT_TRUE(viewer->waitForEnd());
      recorded = relay.recorded();
    }
    ASSERT_GT(recorded.size(), introduction.size());

    abuse(port, values, recorded, introduction);
    EXPECT_EQ(candidates.size(), 1u);

    // It still accepts and verifies.
    MirrorTestViewer::Options options;
    options.introduction = std::nullopt;
    options.decode = false;
    auto viewer = MirrorTestViewer::connect(values, options);
    ASSERT_TRUE(viewer->waitForReady());
    viewer->send(introductionWithProof(device, viewer->channelBinding().value()));
    EXPECT_TRUE(candidates.waitForCount(2));
    viewer->close();
    viewer->waitForEnd();
    viewer.reset();

    Collected<int> cancelled;
    listener->cancel([add = cancelled.adder()] { add(1); });
    ASSERT_TRUE(cancelled.waitForCount(1));
  }
  EXPECT_TRUE(waitForDescriptors(descriptors)) << openDescriptors() << " open, " << descriptors << " before";
}

// Whether the peer has closed `fd` (end of stream or reset), waiting up to
// `timeout` for it; the peer never sends anything else here.
bool closedByHost(int fd, std::chrono::milliseconds timeout) {
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

// 200 bare connections held open, none of which ever starts its handshake:
// the pair listener keeps the newest 16 of them, a paired viewer that
// completed its handshake before the flood and one that comes during it are
// both served, and every socket goes once the peers and the listener do.
TEST(HandshakeAbuseTest, ThePairListenerKeepsSixteenUnprovenConnectionsAndStillServesViewers) {
  constexpr std::size_t flood = 200;
  const std::size_t descriptors = openDescriptors();
  {
    const MirrorPairedDevice device = makeDevice();
    Collected<std::shared_ptr<MirrorPairCandidate>> candidates;
    Collected<int> accepted;
    MirrorPairListener::Callbacks callbacks;
    callbacks.onCandidate = [&candidates](std::shared_ptr<MirrorPairCandidate> candidate) {
      candidate->close();
      candidates.add(std::move(candidate));
    };
    callbacks.onLog = [&accepted](const std::string& line) {
      if (line == "Pair connection accepted") accepted.add(1);
    };
    auto listener = MirrorPairListener::create({device.sessionValues()}, 0, std::nullopt, 1,
                                               std::chrono::seconds(60), std::move(callbacks));
    Collected<Result<std::uint16_t, MirrorPairListenerError>> started;
    listener->start(started.adder());
    ASSERT_TRUE(started.waitForCount(1));
    MirrorSessionValues values = device.sessionValues();
    values.port = started.items().front().value();

    MirrorTestViewer::Options options;
    options.introduction = std::nullopt;
    options.decode = false;
    auto early = MirrorTestViewer::connect(values, options);
    ASSERT_TRUE(early->waitForReady());
    ASSERT_TRUE(accepted.waitForCount(1));

    std::vector<int> bare;
    for (std::size_t index = 0; index < flood; ++index) {
      bare.push_back(connectTo(values.port));
      ASSERT_GE(bare.back(), 0);
    }
    ASSERT_TRUE(accepted.waitForCount(1 + flood));
    const std::size_t kept = MirrorPairListener::maxWaiting - 1;  // beside the early viewer
    for (std::size_t index = 0; index < flood - kept; ++index) {
      EXPECT_TRUE(closedByHost(bare[index], hosttest::eventWait)) << "connection " << index;
    }
    for (std::size_t index = flood - kept; index < flood; ++index) {
      EXPECT_FALSE(closedByHost(bare[index], std::chrono::milliseconds(0))) << "connection " << index;
    }

    early->send(introductionWithProof(device, early->channelBinding().value()));
    ASSERT_TRUE(candidates.waitForCount(1)) << "the viewer past its handshake outlasted the flood";
    auto late = MirrorTestViewer::connect(values, options);
    ASSERT_TRUE(late->waitForReady());
    late->send(introductionWithProof(device, late->channelBinding().value()));
    EXPECT_TRUE(candidates.waitForCount(2)) << "a viewer arriving among them is served";

    for (int fd : bare) ::close(fd);
    for (auto* viewer : {&early, &late}) {
      (*viewer)->close();
      (*viewer)->waitForEnd();
      viewer->reset();
    }
    Collected<int> cancelled;
    listener->cancel([&cancelled] { cancelled.add(1); });
    ASSERT_TRUE(cancelled.waitForCount(1));
  }
  EXPECT_TRUE(waitForDescriptors(descriptors)) << openDescriptors() << " open, " << descriptors << " before";
}

TEST(HandshakeAbuseTest, ASessionListenerSurvivesBrokenPeersAndStillAdoptsARealViewer) {
  const std::size_t descriptors = openDescriptors();
  {
    hosttest::HostSessionRig rig;
    auto started = rig.start();
    ASSERT_TRUE(started.ok());
    const MirrorSessionValues values = started.value();

    Bytes recorded;
    Bytes introduction = MirrorWire::encode(MirrorMessage::introduction(MirrorTestViewer::named("Abuser")));
    {
      // A real viewer through a relay: its handshake is the fixture.
      RecordingRelay relay(values.port);
      MirrorSessionValues relayed = values;
      relayed.port = relay.port();
      MirrorTestViewer::Options options;
      options.introduction = std::nullopt;
      options.decode = false;
      auto viewer = MirrorTestViewer::connect(relayed, options);
      ASSERT_TRUE(viewer->waitForReady());
      viewer->close();
      ASSERT_TRUE(viewer->waitForEnd());
      recorded = relay.recorded();
    }
    ASSERT_FALSE(recorded.empty());
    recorded.insert(recorded.end(), introduction.begin(), introduction.end());

    abuse(values.port, values, recorded, introduction);

    auto viewer = rig.connect();
    ASSERT_TRUE(viewer->waitForReady());
    EXPECT_TRUE(rig.waitForEncoder());
    viewer->close();
    viewer->waitForEnd();
  }
  EXPECT_TRUE(waitForDescriptors(descriptors)) << openDescriptors() << " open, " << descriptors << " before";
}

}  // namespace
}  // namespace velmoria
