// Where no Avahi daemon answers, advertising and resolving fail promptly with
// reason unavailable, and the objects can be cancelled or destroyed at any
// point, from any thread, the handler included.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Discovery/AvahiLoop.h"
#include "VelmoriaPlatform/Discovery/ServiceAdvertiser.h"
#include "VelmoriaPlatform/Discovery/ServiceResolver.h"

extern char** environ;

namespace velmoria::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kType = "_velmoria-remote._tcp";
constexpr const char* kName = "00112233445566778899aabbccddeeff";
// Only a guard against a hang; every answer here comes at once.
constexpr auto kHangGuard = 30s;

class DiscoveryUnavailableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmoria-noavahi.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    useBus("unix:path=" + (root_ / "absent-bus").string());
  }

  void TearDown() override {
    if (busPid_ > 0) {
      kill(busPid_, SIGTERM);
      waitpid(busPid_, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  // Avahi clients read the system bus address when they are made.
  static void useBus(const std::string& address) { setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1); }

  // A system bus of our own on which nobody runs Avahi; empty when it cannot start.
  std::string startBusWithoutAvahi() {
    const fs::path socket = root_ / "bus";
    std::ofstream(root_ / "bus.conf")
        << "<busconfig><type>system</type><listen>unix:path=" << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
           "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
           "</policy></busconfig>\n";
    const std::string config = "--config-file=" + (root_ / "bus.conf").string();
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config.c_str()),
                               const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&busPid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      busPid_ = 0;
      return {};
    }
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(25ms);
    return fs::exists(socket) ? "unix:path=" + socket.string() : std::string();
  }

  std::optional<DiscoveryFailure> advertiseOnce() {
    std::promise<std::optional<DiscoveryFailure>> result;
    ServiceAdvertiser advertiser(loop_, kName, kType, 4242);
    advertiser.start([&](const std::optional<DiscoveryFailure>& failure) { result.set_value(failure); });
    auto future = result.get_future();
    if (future.wait_for(kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "advertising gave no answer";
      return std::nullopt;
    }
    return future.get();
  }

  ServiceResolver::Outcome resolveOnce() {
    std::promise<ServiceResolver::Outcome> result;
    ServiceResolver resolver(loop_, kName, kType, "local.", 0ms);
    resolver.start([&](const ServiceResolver::Outcome& outcome) { result.set_value(outcome); });
    auto future = result.get_future();
    if (future.wait_for(kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "resolving gave no answer";
      return DiscoveryFailure{};
    }
    return future.get();
  }

  fs::path root_;
  pid_t busPid_ = 0;
  std::shared_ptr<AvahiLoop> loop_ = AvahiLoop::create();
};

TEST_F(DiscoveryUnavailableTest, AdvertisingAndResolvingFailWithReasonUnavailable) {
  struct Case {
    std::string what;
    std::string bus;
  };
  std::vector<Case> cases = {{"no system bus", "unix:path=" + (root_ / "absent-bus").string()}};
  const std::string bus = startBusWithoutAvahi();
  if (!bus.empty()) {
    cases.push_back({"a system bus without Avahi", bus});
  } else {
    std::cout << "dbus-daemon could not start here: only the case without a bus runs\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useBus(c.bus);
    const std::optional<DiscoveryFailure> advertised = advertiseOnce();
    ASSERT_TRUE(advertised.has_value());
    EXPECT_EQ(advertised->reason, DiscoveryFailure::Reason::unavailable) << advertised->message;
    EXPECT_NE(advertised->message.find(kName), std::string::npos) << advertised->message;

    const ServiceResolver::Outcome resolved = resolveOnce();
    ASSERT_TRUE(std::holds_alternative<DiscoveryFailure>(resolved));
    EXPECT_EQ(std::get<DiscoveryFailure>(resolved).reason, DiscoveryFailure::Reason::unavailable);
  }
}

TEST_F(DiscoveryUnavailableTest, NoHandlerRunsAfterCancelOrDestruction) {
  auto lateCalls = std::make_shared<std::atomic<int>>(0);
  for (int round = 0; round < 50; ++round) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto advertiser = std::make_unique<ServiceAdvertiser>(loop_, kName, kType, 4242);
    auto resolver = std::make_unique<ServiceResolver>(loop_, kName, kType, "local.", 1000ms);
    advertiser->start([=](const std::optional<DiscoveryFailure>&) {
      if (*gone) ++*lateCalls;
    });
    resolver->start([=](const ServiceResolver::Outcome&) {
      if (*gone) ++*lateCalls;
    });
    if (round % 2 == 0) {
      advertiser->cancel();
      resolver->cancel();
      *gone = true;
    }
    advertiser.reset();
    resolver.reset();
    *gone = true;
  }
  // Answers are delivered in order, so once this one arrives every earlier
  // pending answer has been dropped or delivered.
  resolveOnce();
  EXPECT_EQ(*lateCalls, 0);
}

// The owner has let its loop go, so the advertiser and resolver hold its last
// references: the handler that destroys the last of them stops the loop from
// its own thread, which must neither hang nor touch the loop afterwards.
TEST_F(DiscoveryUnavailableTest, AHandlerMayDestroyWhatCalledItAndTheLoopWithIt) {
  std::promise<void> done;
  std::promise<void> stopped;
  auto loop = AvahiLoop::create([&] { stopped.set_value(); });
  auto resolver = std::make_unique<ServiceResolver>(loop, kName, kType, "local.", 0ms);
  auto advertiser = std::make_unique<ServiceAdvertiser>(loop, kName, kType, 4242);
  loop.reset();
  resolver->start([&](const ServiceResolver::Outcome&) {
    resolver.reset();
    advertiser->start([&](const std::optional<DiscoveryFailure>&) {
      advertiser.reset();
      done.set_value();
    });
  });
  ASSERT_EQ(done.get_future().wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(resolver, nullptr);
  EXPECT_EQ(advertiser, nullptr);
  // The advertiser's last task held the loop until it returned; its thread
  // is then stopped and joined by another.
  EXPECT_EQ(stopped.get_future().wait_for(kHangGuard), std::future_status::ready);
}

}  // namespace
}  // namespace velmoria::platform
