// Waiting connections and network interfaces, inside a network namespace the
// test makes for itself (which needs root): nothing leaves it.
#include "VelmoriaPlatform/Net/tests/support/NetProbe.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmoria::platform {
namespace {

using namespace testing;
using namespace std::chrono_literals;

bool isWaitingWith(const NetConnectionState& state, NetError::Kind kind) {
  return state.isWaiting() && state.error()->kind == kind;
}

// Brings the loopback interface of the calling thread's network namespace up.
bool bringLoopbackUp() {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(socket, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(socket, SIOCSIFFLAGS, &request) == 0;
  ::close(socket);
  return up;
}

// In a network namespace of its own (entered by the queue's thread, so every
// socket of the test lives there) the loopback interface starts down: the
// address is unreachable. Bringing it up makes the waiting connection try at
// once, long before its hour-long retry interval; it then finds the address
// reachable but refused.
TEST(NetInterfaceTests, AnInterfaceComingUpMakesAWaitingConnectionTryAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace of the test's own needs root";
  auto queue = DispatchQueue::create("test.net.netns");
  const int entered = queue->sync([] { return unshare(CLONE_NEWNET) == 0 ? 0 : errno; });
  ASSERT_EQ(entered, 0) << std::strerror(entered);

  ConnectionProbe client(NetConnection::create(NetEndpoint{"127.0.0.1", 9}, [] {
    auto parameters = pskParameters({{Bytes(16, 3), SecretBytes(Bytes(32, 4))}});
    parameters.connectRetryInterval = 1h;
    return parameters;
  }()));
  client.connection->start(queue);
  ASSERT_TRUE(client.waitFor(
      [](const auto& state) { return isWaitingWith(state, NetError::Kind::networkUnreachable); }));
  ASSERT_TRUE(queue->sync([] { return bringLoopbackUp(); }));
  EXPECT_TRUE(client.waitFor(
      [](const auto& state) { return isWaitingWith(state, NetError::Kind::connectionRefused); }));
}

}  // namespace
}  // namespace velmoria::platform
