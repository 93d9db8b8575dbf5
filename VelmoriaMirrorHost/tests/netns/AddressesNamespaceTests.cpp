// Gathering the host's addresses from a real kernel: a network namespace that
// the test makes (root only), with a veth pair and TUN devices carrying test
// addresses. The gathering runs in a child process that has entered the
// namespace (and mounted that namespace's sysfs, as "ip netns exec" does), so
// the machine's own interfaces are neither read nor touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ifaddrs.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaMirrorHost/Addresses/MirrorAddresses.h"

extern char** environ;

namespace velmoria {
namespace {

using MirrorAddresses::InterfaceAddress;

// Runs a command to its end; true when it exits with 0.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A network namespace of this test, deleted (with every device in it) when
// the object goes.
class TestNamespace {
 public:
  TestNamespace() : name_("velmoria-addr-" + std::to_string(getpid())) {
    created_ = run({"ip", "netns", "add", name_});
  }
  ~TestNamespace() {
    if (created_) run({"ip", "netns", "del", name_});
  }
  bool created() const { return created_; }
  const std::string& name() const { return name_; }

  // `ip -n NAME args...`
  bool ip(std::vector<std::string> args) const {
    args.insert(args.begin(), {"ip", "-n", name_});
    return run(args);
  }

 private:
  std::string name_;
  bool created_ = false;
};

bool isRunning(const char* interface) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool running = false;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (std::strcmp(entry->ifa_name, interface) == 0 && (entry->ifa_flags & IFF_RUNNING) != 0) running = true;
  }
  freeifaddrs(list);
  return running;
}

// In the child: enter the namespace, give tun0 a reader (so it has a carrier),
// gather, and print what was found. Never returns.
[[noreturn]] void gatherInNamespace(const std::string& name, int out) {
  const auto fail = [out](const std::string& why) {
    const std::string line = "E " + why + ": " + std::strerror(errno) + "\n";
    (void)!::write(out, line.data(), line.size());
    _exit(1);
  };
  const int ns = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) fail("setns");
  // sysfs shows the namespace of whoever mounted it: mount it anew, privately.
  if (::unshare(CLONE_NEWNS) != 0) fail("unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("mount private");
  ::umount2("/sys", MNT_DETACH);
  if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) fail("mount sysfs");

  const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tun < 0) fail("open /dev/net/tun");
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, "tun0", IFNAMSIZ - 1);
  if (::ioctl(tun, TUNSETIFF, &request) != 0) fail("TUNSETIFF");
  // The kernel marks a link running a moment after its carrier comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(isRunning("tun0") && isRunning("va"))) {
    if (std::chrono::steady_clock::now() > deadline) fail("tun0 and va never ran");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::ostringstream text;
  for (const InterfaceAddress& found : MirrorAddresses::interfaceAddresses()) {
    text << "A " << found.interface << " " << found.address << "\n";
  }
  for (const char* interface : {"lo", "va", "tun0", "br0"}) {
    const MirrorInterfaceFacts facts = MirrorAddresses::interfaceFacts(interface);
    text << "F " << interface << " " << facts.wifi << facts.physical << facts.tunnel << "\n";
  }
  for (const std::string& address : MirrorAddresses::list()) text << "L " << address << "\n";
  const std::string lines = text.str();
  (void)!::write(out, lines.data(), lines.size());
  _exit(0);
}

struct Gathered {
  std::set<std::string> collected;  // "interface address"
  std::vector<std::string> facts;   // "interface wifi physical tunnel" as 0/1
  std::vector<std::string> list;
  std::string error;
};

Gathered gather(const TestNamespace& ns) {
  int pipe[2];
  Gathered gathered;
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    gathered.error = "pipe";
    return gathered;
  }
  const pid_t child = fork();
  if (child == 0) gatherInNamespace(ns.name(), pipe[1]);
  ::close(pipe[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    pollfd wait{pipe[0], POLLIN, 0};
    if (::poll(&wait, 1, 30000) <= 0) {
      ::kill(child, SIGKILL);
      break;
    }
    const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
    if (count <= 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe[0]);
  waitpid(child, nullptr, 0);

  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string rest = line.substr(2);
    switch (line[0]) {
      case 'A':
        gathered.collected.insert(rest);
        break;
      case 'F':
        gathered.facts.push_back(rest);
        break;
      case 'L':
        gathered.list.push_back(rest);
        break;
      default:
        gathered.error += rest;
    }
  }
  if (output.empty()) gathered.error = "the child printed nothing";
  return gathered;
}

TEST(MirrorAddressesNamespace, GathersRunningInterfacesUsableAddressesAndTheirFacts) {
  if (geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/net/tun here";
  TestNamespace ns;
  if (!ns.created()) GTEST_SKIP() << "ip netns add failed: no network namespaces here";

  // lo; a veth pair; tun0 (which the child keeps open, so it runs) with an
  // overlay address; tun1 without a reader, up but never running; a bridge.
  const std::vector<std::vector<std::string>> steps = {
      {"link", "set", "lo", "up"},
      {"link", "add", "va", "type", "veth", "peer", "name", "vb"},
      {"link", "set", "va", "up"},
      {"link", "set", "vb", "up"},
      {"addr", "add", "192.0.2.5/24", "dev", "va"},
      {"-6", "addr", "add", "2001:db8::8/64", "dev", "va", "nodad"},
      {"-6", "addr", "add", "2001:db8::7/64", "dev", "va", "nodad", "preferred_lft", "0"},
      {"-6", "addr", "add", "fd00::9/64", "dev", "vb", "nodad"},
      {"-6", "addr", "add", "fd00::9/64", "dev", "va"},  // a duplicate: tentative, then failed
      {"tuntap", "add", "mode", "tun", "name", "tun0"},
      {"link", "set", "tun0", "up"},
      {"addr", "add", "100.64.1.1/32", "dev", "tun0"},
      {"addr", "add", "10.9.9.9/32", "dev", "tun0"},
      {"tuntap", "add", "mode", "tun", "name", "tun1"},
      {"link", "set", "tun1", "up"},
      {"addr", "add", "100.64.2.2/32", "dev", "tun1"},
      {"link", "add", "br0", "type", "bridge"},
      {"link", "set", "br0", "up"},
      {"addr", "add", "203.0.113.1/24", "dev", "br0"},
  };
  for (const auto& step : steps) ASSERT_TRUE(ns.ip(step)) << "ip " << ::testing::PrintToString(step);

  const Gathered gathered = gather(ns);
  ASSERT_TRUE(gathered.error.empty()) << gathered.error;

  for (const char* expected : {"lo 127.0.0.1", "lo ::1", "va 192.0.2.5", "va 2001:db8::8", "vb fd00::9",
                               "tun0 100.64.1.1", "tun0 10.9.9.9"}) {
    EXPECT_EQ(gathered.collected.count(expected), 1u) << expected;
  }
  for (const char* dropped : {"va 2001:db8::7", "va fd00::9", "tun1 100.64.2.2"}) {
    EXPECT_EQ(gathered.collected.count(dropped), 0u) << dropped << " (deprecated, duplicate, not running)";
  }
  EXPECT_EQ(gathered.facts, (std::vector<std::string>{"lo 000", "va 000", "tun0 001", "br0 000"}));
  // Of all that, only the overlay address on the tunnel may be handed out.
  EXPECT_EQ(gathered.list, std::vector<std::string>{"100.64.1.1"});

  ns.ip({"tuntap", "del", "mode", "tun", "name", "tun0"});
  ns.ip({"tuntap", "del", "mode", "tun", "name", "tun1"});
}

}  // namespace
}  // namespace velmoria
