#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "VelmoriaPlatform/Input/DisplayCapabilities.h"
#include "VelmoriaPlatform/Support/XcbConnect.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether any X server takes a connection at `display`.
bool answers(const std::string& display) {
  xcb_connection_t* connection = connectToXServer(display).connection;
  const bool connected = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return connected;
}

class DisplayCapabilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = testsupport::XvfbServer::start(320, 240, &whyNot);
    if (!server_) GTEST_SKIP() << "no X server: " << whyNot;
  }

  std::shared_ptr<DisplayCapabilities> capabilities(std::chrono::milliseconds timeout) {
    return DisplayCapabilities::create({server_->display(), timeout});
  }

  std::unique_ptr<testsupport::XvfbServer> server_;
};

TEST_F(DisplayCapabilitiesTest, AnsweredByTheDisplayEachTime) {
  // The display goes away: a yes is not kept. Its number is then locked in
  // our name, so that another test's X server cannot take it over and answer
  // in its place; when one took it in the moment between, the round is
  // played again on a fresh server.
  for (int round = 0; round < 5; ++round) {
    if (round > 0) {
      std::string whyNot;
      server_ = testsupport::XvfbServer::start(320, 240, &whyNot);
      ASSERT_TRUE(server_) << whyNot;
    }
    auto checks = capabilities(2s);
    // On a busy machine the first answers can take longer than the timeout:
    // asked again until they come.
    const auto deadline = Clock::now() + 20s;
    bool posting = false;
    bool readable = false;
    while (!(posting && readable) && Clock::now() < deadline) {
      posting = posting || checks->inputPostingAvailable();
      readable = readable || checks->screenReadable();
    }
    EXPECT_TRUE(posting);
    EXPECT_TRUE(readable);

    const std::string display = server_->display();
    server_.reset();
    const std::string lock = "/tmp/.X" + display.substr(display.find(':') + 1) + "-lock";
    const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0) continue;
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    EXPECT_EQ(::write(fd, pid, 11), 11);
    ::close(fd);
    posting = checks->inputPostingAvailable();
    readable = checks->screenReadable();
    const bool someoneAnswers = answers(display);
    ::unlink(lock.c_str());
    // When another X server answers at the number all the same, the round
    // is played again.
    if ((posting || readable) && someoneAnswers) continue;
    EXPECT_FALSE(posting);
    EXPECT_FALSE(readable);
    return;
  }
  FAIL() << "every freed display number was taken by another X server at once";
}

TEST_F(DisplayCapabilitiesTest, ADisplayThatDoesNotAnswerIsNotAllowedAfterTheTimeout) {
  auto checks = capabilities(300ms);
  ASSERT_TRUE(checks->inputPostingAvailable());

  // The server stops answering, as a hung one would.
  ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
  const auto start = Clock::now();
  EXPECT_FALSE(checks->inputPostingAvailable());
  EXPECT_FALSE(checks->inputPostingAvailable()) << "a second question waits for the same answer";
  EXPECT_FALSE(checks->screenReadable());
  EXPECT_LT(Clock::now() - start, 5s) << "no question waits for the server";

  ASSERT_EQ(::kill(server_->pid(), SIGCONT), 0);
  const auto deadline = Clock::now() + 10s;
  bool answered = false;
  while (!answered && Clock::now() < deadline) answered = checks->inputPostingAvailable();
  EXPECT_TRUE(answered) << "the kept connection answers again";
}

TEST_F(DisplayCapabilitiesTest, ReleasedWhileTheServerHangsWithoutWaitingForIt) {
  auto checks = capabilities(100ms);
  // On a busy machine the first answer can take longer than the timeout:
  // asked again until it comes.
  const auto deadline = Clock::now() + 10s;
  bool readable = false;
  while (!readable && Clock::now() < deadline) readable = checks->screenReadable();
  ASSERT_TRUE(readable);
  ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
  EXPECT_FALSE(checks->screenReadable());
  const auto start = Clock::now();
  checks.reset();
  EXPECT_LT(Clock::now() - start, 5s);
  ::kill(server_->pid(), SIGCONT);
}

TEST(DisplayCapabilitiesWithoutDisplay, NothingIsAllowed) {
  auto checks = DisplayCapabilities::create({":9999", 2000ms});
  EXPECT_FALSE(checks->inputPostingAvailable());
  EXPECT_FALSE(checks->screenReadable());
}

}  // namespace
}  // namespace velmoria::platform
