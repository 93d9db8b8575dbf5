// The portal of the headless test desktop of scripts/with-test-services:
// sway with its headless output, xdg-desktop-portal with the wlroots back
// end and PipeWire. Its user's answer to "which screen?" is the chooser's
// (WaylandDesktop::answerChooser).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Portal/PortalScreenStream.h"
#include "VelmoriaPlatform/Portal/PortalSession.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/PortalTestWaits.h"
#include "VelmoriaPlatform/TestSupport/WaylandDesktop.h"

namespace velmoria::platform {
namespace {

using testing::StartAnswer;
using testing::StreamFrames;
using testsupport::WaylandDesktop;
using namespace std::chrono_literals;

// Fixture for tests that share through the desktop's own portal. A test calls share(), inspects
// the grant, and only then passes session and grant to stream(), so a refusal can be examined
// without any stream being made.
class PortalOfTheDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp here, with folder_ still empty. TearDown runs all the same and takes
    // the empty path to mean that there is nothing to undo.
    if (const std::string reason = WaylandDesktop::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    WaylandDesktop::answerChooser(WaylandDesktop::outputName);
    // The process id keeps the folders of test programs running side by side apart.
    folder_ = std::filesystem::temp_directory_path() / ("velmoria-portal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) {
      // A test may have left the chooser declining, so the answer is put back for whoever uses the
      // desktop next.
      WaylandDesktop::answerChooser(WaylandDesktop::outputName);
      std::filesystem::remove_all(folder_);
    }
  }

  // Blocks until the start has been answered. The session goes out through the reference even when
  // the result is an error, so a test can still check how a refused session behaves.
  Result<PortalSession::Grant, PortalError> share(std::shared_ptr<PortalSession>& session,
                                                  std::optional<std::string> token = std::nullopt) {
    session = PortalSession::create({WaylandDesktop::portalBus(), std::move(token), true, 5000}, nullptr);
    StartAnswer answer;
    session->start(answer.completion());
    return answer.wait();
  }

  // Frames of the first shared stream, 320x240, until the test ends.
  std::shared_ptr<PortalScreenStream> stream(const std::shared_ptr<PortalSession>& session,
                                             const PortalSession::Grant& grant, StreamFrames& frames) {
    auto stream = PortalScreenStream::create({320, 240, 33ms, 3, 1}, queue_, frames.output(), frames.stop());
    // start() and stop() both run on queue_, the queue the stream was created with. Capturing by
    // reference works because sync() returns only after the block has run. at(0) throws if the
    // grant holds no stream.
    queue_->sync([&] { stream->start(session->openPipeWireRemote(), grant.streams.at(0).nodeId); });
    return stream;
  }
  void stop(const std::shared_ptr<PortalScreenStream>& stream) {
    queue_->sync([&] { stream->stop(); });
  }

  std::filesystem::path folder_;
  std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::create("portal.test");
};

TEST_F(PortalOfTheDesktopTest, APictureAWaylandClientDrawsArrivesAndTheTokenSharesItAgainWithoutAQuestion) {
  const std::uint32_t first[4] = {0xd02020, 0x20c040, 0x2040d0, 0xe0e0e0};
  ASSERT_TRUE(WaylandDesktop::showQuadrants(folder_.string(), first));
  // Questions are counted from this baseline, since the desktop's counter need not stand at zero.
  // If it reads 3 here, it must read 4 after the first share and still 4 after the one with the
  // token.
  const int asked = WaylandDesktop::questionsAsked();

  std::shared_ptr<PortalSession> session;
  auto granted = share(session);
  ASSERT_TRUE(granted) << granted.error().what();
  EXPECT_EQ(WaylandDesktop::questionsAsked(), asked + 1);
  const PortalSession::Grant& grant = granted.value();
  ASSERT_EQ(grant.streams.size(), 1u);
  EXPECT_NE(grant.streams[0].nodeId, 0u);
  EXPECT_EQ(grant.streams[0].x, 0);
  EXPECT_EQ(grant.streams[0].y, 0);
  EXPECT_EQ(grant.streams[0].width, WaylandDesktop::outputWidth);
  EXPECT_EQ(grant.streams[0].height, WaylandDesktop::outputHeight);
  EXPECT_FALSE(grant.inputGranted) << "the wlroots portal takes no input";
  ASSERT_TRUE(grant.restoreToken) << "persist mode 2 hands out a token";

  // Declared before the stream that delivers into it, so it is destroyed after that stream.
  StreamFrames frames;
  auto running = stream(session, grant, frames);
  EXPECT_TRUE(frames.waitForPicture(first, 320, 240));
  // The stream follows the screen: a new picture arrives too.
  const std::uint32_t second[4] = {0x208080, 0xc0c020, 0x802080, 0x303030};
  ASSERT_TRUE(WaylandDesktop::showQuadrants(folder_.string(), second));
  EXPECT_TRUE(frames.waitForPicture(second, 320, 240));
  stop(running);
  // Ends the first share before the second begins. The grant lives in the result, not in the
  // session, so its restore token can still be read below.
  session.reset();

  // A user who would now decline is not asked: the token stands for the answer.
  WaylandDesktop::answerChooser("");
  std::shared_ptr<PortalSession> again;
  auto restored = share(again, grant.restoreToken);
  ASSERT_TRUE(restored) << restored.error().what();
  EXPECT_EQ(WaylandDesktop::questionsAsked(), asked + 1);
  ASSERT_EQ(restored.value().streams.size(), 1u);
  StreamFrames framesAgain;
  auto runningAgain = stream(again, restored.value(), framesAgain);
  // The wlroots portal copies what changed since its last copy, so a new
  // cast of a still screen waits for a change.
  const std::uint32_t third[4] = {0xf0f0f0, 0x101010, 0x20a0f0, 0xf0a020};
  // Shown only once the new stream has been started, and different from the second picture, so
  // that there is a change to copy.
  ASSERT_TRUE(WaylandDesktop::showQuadrants(folder_.string(), third));
  EXPECT_TRUE(framesAgain.waitForPicture(third, 320, 240));
  stop(runningAgain);
}

// An empty chooser answer is the user declining. The question still counts as asked, and the
// session object remains but throws when asked for its PipeWire remote.
TEST_F(PortalOfTheDesktopTest, TheUserDecliningTheDesktopsQuestionIsRefused) {
  const int asked = WaylandDesktop::questionsAsked();
  WaylandDesktop::answerChooser("");
  std::shared_ptr<PortalSession> session;
  auto result = share(session);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), PortalError::Kind::refused) << result.error().what();
  EXPECT_EQ(WaylandDesktop::questionsAsked(), asked + 1);
  EXPECT_THROW(session->openPipeWireRemote(), PortalError);
}

// Probing creates no session here and needs no chooser answer. A version of 0 stands for an
// interface that is not offered.
TEST_F(PortalOfTheDesktopTest, ThePortalOffersScreenCastAndNoRemoteDesktopOnWlroots) {
  const PortalSession::Offer offer = PortalSession::probe(WaylandDesktop::portalBus());
  EXPECT_GE(offer.screenCast, 4u) << "restore tokens came with version 4";
  EXPECT_EQ(offer.remoteDesktop, 0u);
}

}  // namespace
}  // namespace velmoria::platform
