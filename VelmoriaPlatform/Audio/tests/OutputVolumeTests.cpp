/*
 * Checks reading, setting and muting the default sink through OutputVolume, and which AudioFailure
 * each kind of trouble gives. The fixture starts a server for each test and points volume_ at it;
 * pactl commands run through server_ play the part of another client, so changes are checked
 * across two separate ways into the server. The last two tests use no such server: one address has
 * no socket, the other a socket that stays silent.
 */
#include "VelmoriaPlatform/Audio/OutputVolume.h"

#include "VelmoriaPlatform/Audio/AudioError.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "VelmoriaPlatform/TestSupport/PulseServer.h"

namespace velmoria::platform {
namespace {

using testsupport::PulseServer;

// The failure of a call that must throw.
template <class Call>
std::optional<AudioFailure> failureOf(Call&& call) {
  // An exception of another type passes through and fails the test instead of being taken for a
  // failure kind.
  try {
    call();
  } catch (const AudioError& error) {
    return error.kind();
  }
  // An empty optional equals no AudioFailure, so EXPECT_EQ on the result also fails when the call
  // did not throw.
  return std::nullopt;
}

class OutputVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = PulseServer::start(&whyNot);
    // GTEST_SKIP returns from SetUp and the test body is not run, so no test meets the null
    // volume_.
    if (!server_) GTEST_SKIP() << whyNot;
    volume_ = std::make_unique<OutputVolume>(server_->server(), PulseServer::callTimeout);
  }

  // Members are destroyed in reverse order: volume_ goes first, while its server still exists.
  std::unique_ptr<PulseServer> server_;
  std::unique_ptr<OutputVolume> volume_;
};

TEST_F(OutputVolumeTest, ReadsTheDefaultSinkAndSeesOtherClientsChanges) {
  auto state = volume_->read();
  EXPECT_EQ(state.sinkName, "test_null");
  EXPECT_FALSE(state.muted);
  EXPECT_TRUE(volume_->settable());

  // pactl's percentages are linear in the server's volume scale, like ours.
  ASSERT_EQ(server_->run("pactl set-sink-volume test_null 30% && pactl set-sink-mute test_null 1"), 0);
  state = volume_->read();
  // PulseAudio counts 65536 steps to 100 %, so 30 % falls between two steps (19660.8); the
  // rounding error is below 0.00002, well within the tolerance.
  EXPECT_NEAR(state.level, 0.30, 0.0001);
  EXPECT_TRUE(state.muted);
}

TEST_F(OutputVolumeTest, SetsTheLevelClampedToNormalVolume) {
  struct Case {
    double set;
    double expected;
  };
  const Case cases[] = {{0.5625, 0.5625}, {0.0, 0.0}, {1.0, 1.0}, {0.0625, 0.0625}, {1.7, 1.0}, {-0.3, 0.0}};
  for (const auto& c : cases) {
    ASSERT_NO_THROW(volume_->setLevel(c.set)) << c.set;
    // One step of the server's scale is the tolerance: 0.5625 is exactly 36864 steps, while 1.7
    // and -0.3 must come back as 1 and 0.
    EXPECT_NEAR(volume_->read().level, c.expected, 1.0 / 65536) << c.set;
  }
  // NaN compares false with both bounds and so has no clamped value; it has to be refused.
  EXPECT_EQ(failureOf([&] { volume_->setLevel(std::nan("")); }), AudioFailure::operationFailed);
}

TEST_F(OutputVolumeTest, SettingTheLevelKeepsTheChannelBalance) {
  ASSERT_EQ(server_->run("pactl set-sink-volume test_null 40% 20%"), 0);
  // The level is that of the louder channel: going from 40 % to 80 % doubles it, and the other
  // must follow from 20 % to 40 %.
  volume_->setLevel(0.8);
  const std::string out = server_->socketPath() + ".out";
  ASSERT_EQ(server_->run("pactl get-sink-volume test_null > " + out), 0);
  std::ifstream file(out);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("80%"), std::string::npos) << text;
  // 40 % was in the text before the change too, so this proves the balance only together with the
  // 80 % above.
  EXPECT_NE(text.find("40%"), std::string::npos) << text;
}

TEST_F(OutputVolumeTest, MutesAndUnmutesWithoutTouchingTheLevel) {
  volume_->setLevel(0.25);
  volume_->setMuted(true);
  auto state = volume_->read();
  EXPECT_TRUE(state.muted);
  EXPECT_NEAR(state.level, 0.25, 1.0 / 65536);

  volume_->setMuted(false);
  EXPECT_FALSE(volume_->read().muted);
}

TEST_F(OutputVolumeTest, ReportsAServerWithoutSinks) {
  ASSERT_EQ(server_->run("pactl unload-module module-null-sink"), 0);
  EXPECT_EQ(failureOf([&] { volume_->read(); }), AudioFailure::noDefaultSink);
  // settable() answers false here, where read and setMuted throw.
  EXPECT_FALSE(volume_->settable());
  EXPECT_EQ(failureOf([&] { volume_->setMuted(true); }), AudioFailure::noDefaultSink);
}

TEST_F(OutputVolumeTest, ReconnectsOnTheNextCallAfterTheServerWentAway) {
  // A successful read first makes sure there is a connection to lose.
  volume_->read();
  server_->stop();

  const auto failure = failureOf([&] { volume_->read(); });
  // Either kind is right, depending on whether the call meets the broken connection or already
  // fails to make a new one.
  EXPECT_TRUE(failure == AudioFailure::connectionLost || failure == AudioFailure::noServer);
  // By now the old connection is known to be gone, so only a failed new attempt is left to report.
  EXPECT_EQ(failureOf([&] { volume_->setLevel(0.5); }), AudioFailure::noServer);

  ASSERT_TRUE(server_->restart());
  ASSERT_NO_THROW(volume_->setLevel(0.5));
  EXPECT_NEAR(volume_->read().level, 0.5, 1.0 / 65536);

  // Once closed by its owner, it stays closed.
  volume_->close();
  // The server is running again at this point, so the failure can come only from close().
  EXPECT_EQ(failureOf([&] { volume_->read(); }), AudioFailure::noServer);
}

TEST(OutputVolumeWithoutServerTest, ReportsAMissingServer) {
  PulseServer::isolateClients();
  OutputVolume volume("unix:" + (std::filesystem::temp_directory_path() / "velmoria-no-such-pulse").string());
  EXPECT_EQ(failureOf([&] { volume.read(); }), AudioFailure::noServer);
  EXPECT_FALSE(volume.settable());
  EXPECT_EQ(failureOf([&] { volume.setLevel(0.5); }), AudioFailure::noServer);
  EXPECT_EQ(failureOf([&] { volume.setMuted(true); }), AudioFailure::noServer);
}

// A socket that accepts connections and never says a word.
TEST(OutputVolumeWithoutServerTest, TimesOutOnAServerThatNeverAnswers) {
  PulseServer::isolateClients();
  const auto path =
      std::filesystem::temp_directory_path() / ("velmoria-mute-pulse-" + std::to_string(getpid()));
  // bind fails on a path that exists, even when it is a leftover of a dead process with the same
  // id.
  std::filesystem::remove(path);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // accept is not needed: the kernel completes connections into the backlog, so the client
  // connects and then waits for an answer.
  ASSERT_EQ(listen(listener, 4), 0);

  OutputVolume volume("unix:" + path.string(), std::chrono::milliseconds(300));
  EXPECT_EQ(failureOf([&] { volume.read(); }), AudioFailure::timedOut);
  close(listener);
  // Closing a Unix socket leaves its file behind.
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velmoria::platform
