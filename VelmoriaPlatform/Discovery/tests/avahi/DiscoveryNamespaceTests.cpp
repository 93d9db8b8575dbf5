// Advertising and resolving between two Avahi daemons, each in a network
// namespace of its own joined by a veth pair (scripts/with-test-services makes
// them). A process lives in one namespace, so each side is a DiscoveryProbe
// run through "ip netns exec"; DNS-SD traffic never leaves the namespaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace velmoria::platform {
namespace {

constexpr const char* kType = "_velmoria-remote._tcp";
// Only a guard against a hang: probing and resolving take a second or two.
constexpr int kHangGuardMs = 30000;

struct Namespace {
  std::string name;
  std::string bus;
  std::string address;
};

std::optional<Namespace> namespaceFromEnvironment(const std::string& side) {
  const char* name = std::getenv(("VELMORIA_TEST_NETNS_" + side).c_str());
  const char* bus = std::getenv(("VELMORIA_TEST_NETNS_" + side + "_BUS").c_str());
  const char* address = std::getenv(("VELMORIA_TEST_NETNS_" + side + "_ADDRESS").c_str());
  if (name == nullptr || bus == nullptr || address == nullptr) return std::nullopt;
  return Namespace{name, bus, address};
}

// The 32 lowercase hex digits of a fresh computer identifier.
std::string freshServiceName() {
  static std::mt19937_64 random{std::random_device{}()};
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return text;
}

// A DiscoveryProbe running in a namespace, its stdin and stdout piped to us.
class Probe {
 public:
  Probe(const Namespace& ns, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> command = {
        "ip", "netns", "exec", ns.name, "env", "DBUS_SYSTEM_BUS_ADDRESS=" + ns.bus, VELMORIA_DISCOVERY_PROBE};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~Probe() {
    if (input_ >= 0) close(input_);  // a publisher stops when its stdin closes
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  bool running() const { return pid_ > 0; }

  // The next line the probe prints, or a note that it printed none.
  std::string nextLine() {
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      pollfd fd{output_, POLLIN, 0};
      if (poll(&fd, 1, kHangGuardMs) <= 0) return "(no answer)";
      char chunk[256];
      const ssize_t got = read(output_, chunk, sizeof chunk);
      if (got <= 0) return "(probe ended)";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

class DiscoveryNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = namespaceFromEnvironment("A");
    b_ = namespaceFromEnvironment("B");
    if (!a_ || !b_) {
      GTEST_SKIP() << "VELMORIA_TEST_NETNS_A/B are unset: no Avahi namespaces here "
                      "(scripts/with-test-services makes them, as root)";
    }
    if (geteuid() != 0) GTEST_SKIP() << "entering a network namespace needs root";
  }

  std::unique_ptr<Probe> publish(const Namespace& ns, const std::string& name, int port = 4242) {
    auto probe =
        std::make_unique<Probe>(ns, std::vector<std::string>{"publish", name, kType, std::to_string(port)});
    EXPECT_TRUE(probe->running());
    return probe;
  }

  std::string resolve(const Namespace& ns, const std::string& name, int timeoutMs) {
    Probe probe(ns, {"resolve", name, kType, std::to_string(timeoutMs)});
    EXPECT_TRUE(probe.running());
    return probe.nextLine();
  }

  std::optional<Namespace> a_;
  std::optional<Namespace> b_;
};

TEST_F(DiscoveryNamespaceTest, AServicePublishedInOneNamespaceResolvesFromTheOther) {
  const std::string name = freshServiceName();
  auto publisher = publish(*a_, name);
  ASSERT_EQ(publisher->nextLine(), "registered");

  std::istringstream found(resolve(*b_, name, 10000));
  std::string word, port, host, address;
  found >> word >> port >> host >> address;
  EXPECT_EQ(word, "found") << found.str();
  EXPECT_EQ(port, "4242");
  EXPECT_EQ(address, a_->address);
}

TEST_F(DiscoveryNamespaceTest, ATakenNameIsReportedAsACollision) {
  struct Case {
    const char* what;
    bool sameNamespace;
  };
  for (const Case c : {Case{"same computer", true}, Case{"other computer", false}}) {
    SCOPED_TRACE(c.what);
    const std::string name = freshServiceName();
    auto first = publish(*a_, name);
    ASSERT_EQ(first->nextLine(), "registered");
    // Another port: the very same records from the same host are no conflict.
    auto second = publish(c.sameNamespace ? *a_ : *b_, name, 4243);
    const std::string answer = second->nextLine();
    EXPECT_EQ(answer.rfind("failed collision ", 0), 0u) << answer;
  }
}

TEST_F(DiscoveryNamespaceTest, ANameNobodyPublishesEndsWhenTheTimeRunsOut) {
  const std::string answer = resolve(*b_, freshServiceName(), 1000);
  EXPECT_EQ(answer.rfind("failed timedOut ", 0), 0u) << answer;
}

}  // namespace
}  // namespace velmoria::platform
