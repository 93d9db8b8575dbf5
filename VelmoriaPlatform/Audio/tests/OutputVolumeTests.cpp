#include "VelmoriaPlatform/Audio/OutputVolume.h"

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

class OutputVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    server_ = PulseServer::start(&whyNot);
    if (!server_) GTEST_SKIP() << whyNot;
    volume_ = std::make_unique<OutputVolume>(server_->server());
  }

  std::unique_ptr<PulseServer> server_;
  std::unique_ptr<OutputVolume> volume_;
};

TEST_F(OutputVolumeTest, ReadsTheDefaultSinkAndSeesOtherClientsChanges) {
  AudioFailure failure{};
  auto state = volume_->read(&failure);
  ASSERT_TRUE(state) << describe(failure);
  EXPECT_EQ(state->sinkName, "test_null");
  EXPECT_FALSE(state->muted);
  EXPECT_TRUE(volume_->settable());

  // pactl's percentages are linear in the server's volume scale, like ours.
  ASSERT_EQ(server_->run("pactl set-sink-volume test_null 30% && pactl set-sink-mute test_null 1"), 0);
  state = volume_->read();
  ASSERT_TRUE(state);
  EXPECT_NEAR(state->level, 0.30, 0.0001);
  EXPECT_TRUE(state->muted);
}

TEST_F(OutputVolumeTest, SetsTheLevelClampedToNormalVolume) {
  struct Case {
    double set;
    double expected;
  };
  const Case cases[] = {{0.5625, 0.5625}, {0.0, 0.0}, {1.0, 1.0}, {0.0625, 0.0625}, {1.7, 1.0}, {-0.3, 0.0}};
  for (const auto& c : cases) {
    AudioFailure failure{};
    ASSERT_TRUE(volume_->setLevel(c.set, &failure)) << c.set << ": " << describe(failure);
    const auto state = volume_->read();
    ASSERT_TRUE(state);
    EXPECT_NEAR(state->level, c.expected, 1.0 / 65536) << c.set;
  }
  AudioFailure failure{};
  EXPECT_FALSE(volume_->setLevel(std::nan(""), &failure));
  EXPECT_EQ(failure, AudioFailure::operationFailed);
}

TEST_F(OutputVolumeTest, SettingTheLevelKeepsTheChannelBalance) {
  ASSERT_EQ(server_->run("pactl set-sink-volume test_null 40% 20%"), 0);
  ASSERT_TRUE(volume_->setLevel(0.8));
  const std::string out = server_->socketPath() + ".out";
  ASSERT_EQ(server_->run("pactl get-sink-volume test_null > " + out), 0);
  std::ifstream file(out);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("80%"), std::string::npos) << text;
  EXPECT_NE(text.find("40%"), std::string::npos) << text;
}

TEST_F(OutputVolumeTest, MutesAndUnmutesWithoutTouchingTheLevel) {
  ASSERT_TRUE(volume_->setLevel(0.25));
  ASSERT_TRUE(volume_->setMuted(true));
  auto state = volume_->read();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->muted);
  EXPECT_NEAR(state->level, 0.25, 1.0 / 65536);

  ASSERT_TRUE(volume_->setMuted(false));
  state = volume_->read();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->muted);
}

TEST_F(OutputVolumeTest, ReportsAServerWithoutSinks) {
  ASSERT_EQ(server_->run("pactl unload-module module-null-sink"), 0);
  AudioFailure failure{};
  EXPECT_FALSE(volume_->read(&failure));
  EXPECT_EQ(failure, AudioFailure::noDefaultSink);
  EXPECT_FALSE(volume_->settable());
  failure = {};
  EXPECT_FALSE(volume_->setMuted(true, &failure));
  EXPECT_EQ(failure, AudioFailure::noDefaultSink);
}

TEST_F(OutputVolumeTest, ReconnectsOnTheNextCallAfterTheServerWentAway) {
  ASSERT_TRUE(volume_->read());
  server_->stop();

  AudioFailure failure{};
  EXPECT_FALSE(volume_->read(&failure));
  EXPECT_TRUE(failure == AudioFailure::connectionLost || failure == AudioFailure::noServer)
      << describe(failure);
  failure = {};
  EXPECT_FALSE(volume_->setLevel(0.5, &failure));
  EXPECT_EQ(failure, AudioFailure::noServer);

  ASSERT_TRUE(server_->restart());
  ASSERT_TRUE(volume_->setLevel(0.5, &failure)) << describe(failure);
  const auto state = volume_->read();
  ASSERT_TRUE(state);
  EXPECT_NEAR(state->level, 0.5, 1.0 / 65536);
}

TEST(OutputVolumeWithoutServerTest, ReportsAMissingServer) {
  PulseServer::isolateClients();
  OutputVolume volume("unix:" + (std::filesystem::temp_directory_path() / "velmoria-no-such-pulse").string());
  AudioFailure failure{};
  EXPECT_FALSE(volume.read(&failure));
  EXPECT_EQ(failure, AudioFailure::noServer);
  EXPECT_FALSE(volume.settable());
  failure = {};
  EXPECT_FALSE(volume.setLevel(0.5, &failure));
  EXPECT_EQ(failure, AudioFailure::noServer);
  failure = {};
  EXPECT_FALSE(volume.setMuted(true, &failure));
  EXPECT_EQ(failure, AudioFailure::noServer);
}

// A socket that accepts connections and never says a word.
TEST(OutputVolumeWithoutServerTest, TimesOutOnAServerThatNeverAnswers) {
  PulseServer::isolateClients();
  const auto path =
      std::filesystem::temp_directory_path() / ("velmoria-mute-pulse-" + std::to_string(getpid()));
  std::filesystem::remove(path);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  OutputVolume volume("unix:" + path.string(), std::chrono::milliseconds(300));
  AudioFailure failure{};
  EXPECT_FALSE(volume.read(&failure));
  EXPECT_EQ(failure, AudioFailure::timedOut);
  close(listener);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velmoria::platform
