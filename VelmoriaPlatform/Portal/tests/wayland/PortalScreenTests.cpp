#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <optional>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Portal/PortalScreenStream.h"
#include "VelmoriaPlatform/Portal/PortalSession.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/FakePortal.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/PipeWireProducer.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/PortalTestWaits.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria::platform {
namespace {

using testing::FakePortal;
using testing::PipeWireProducer;
using testing::StartAnswer;
using testing::StreamFrames;
using namespace std::chrono_literals;

// A fake portal on a private bus hands out streams of a PipeWire producer of
// the test's own on the test desktop's real PipeWire, for what the desktop's
// own portal does not show: the arguments of the calls, a remote desktop, a
// monitor whose picture changes size on cue and the desktop ending the
// session. (PortalOfTheDesktopTests.cpp shares through the real one.)
class PortalScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = PipeWireProducer::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    if (const std::string reason = testing::PrivateBus::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    bus_ = std::make_unique<testing::PrivateBus>();
  }

  void startPortal(bool remoteDesktop, std::vector<PortalStream> streams) {
    portal_ = std::make_unique<FakePortal>(bus_->address(), remoteDesktop);
    portal_->setStreams(std::move(streams));
  }

  Result<PortalSession::Grant, PortalError> share(std::shared_ptr<PortalSession>& session,
                                                  std::optional<std::string> token = std::nullopt,
                                                  std::function<void()> onClosed = nullptr) {
    session = PortalSession::create({bus_->address(), std::move(token), true, 5000}, std::move(onClosed));
    StartAnswer answer;
    session->start(answer.completion());
    return answer.wait();
  }

  std::unique_ptr<testing::PrivateBus> bus_;
  std::unique_ptr<FakePortal> portal_;
};

TEST_F(PortalScreenTest, EveryMonitorIsAskedForWithThePointerDrawnInAndANewPictureSizeEndsTheStream) {
  const std::uint32_t colours[4] = {0xd02020, 0x20c040, 0x2040d0, 0xe0e0e0};
  PipeWireProducer producer(640, 480, colours);
  const std::uint32_t node = producer.waitForNode();
  ASSERT_NE(node, 0u);
  startPortal(false, {{node, "0", 0, 0, 640, 480}});

  std::shared_ptr<PortalSession> session;
  auto result = share(session);
  ASSERT_TRUE(result) << result.error().what();
  const PortalSession::Grant& grant = result.value();
  ASSERT_EQ(grant.streams.size(), 1u);
  EXPECT_EQ(grant.streams[0], (PortalStream{node, "0", 0, 0, 640, 480}));
  EXPECT_FALSE(grant.inputGranted);
  // Every monitor, the pointer drawn in, kept until revoked.
  const auto select = portal_->callsOf("SelectSources");
  ASSERT_EQ(select.size(), 1u);
  for (const char* option : {"'types': <uint32 1>", "'multiple': <true>", "'cursor_mode': <uint32 2>",
                             "'persist_mode': <uint32 2>"})
    EXPECT_NE(select[0].arguments.find(option), std::string::npos) << option << " in " << select[0].arguments;

  auto queue = DispatchQueue::create("portal.test");
  StreamFrames frames;
  auto stream = PortalScreenStream::create({320, 240, 33ms, 3, 1}, queue, frames.output(), frames.stop());
  queue->sync([&] { stream->start(session->openPipeWireRemote(), grant.streams[0].nodeId); });
  EXPECT_TRUE(frames.waitForPicture(colours, 320, 240));
  {
    std::lock_guard lock(frames.mutex);
    EXPECT_FALSE(frames.stopped);
    if (frames.newest) {
      EXPECT_FALSE(frames.newest->captureInfo().pacer.expired()) << "frames carry the stream's pacer";
    }
  }

  // A monitor that changes size ends the stream: a display change for its owner.
  producer.resize(320, 200);
  const auto stopped = frames.waitForStop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->kind(), PortalError::Kind::noStream) << stopped->what();
  EXPECT_FALSE(stream->isCapturing());
  queue->sync([&] { stream->stop(); });
}

TEST_F(PortalScreenTest, TheRestoreTokenSharesAgainWithoutAQuestionAndADeclinedQuestionIsRefused) {
  startPortal(false, {{7, "0", 0, 0, 640, 480}});
  std::shared_ptr<PortalSession> first;
  auto granted = share(first);
  ASSERT_TRUE(granted) << granted.error().what();
  EXPECT_EQ(portal_->questions(), 1);
  ASSERT_TRUE(granted.value().restoreToken) << "persist mode 2 hands out a token";
  first.reset();

  // Even a user who would now decline is not asked: the token stands for the answer.
  portal_->setGrants(false);
  std::shared_ptr<PortalSession> second;
  auto restored = share(second, granted.value().restoreToken);
  ASSERT_TRUE(restored) << restored.error().what();
  EXPECT_EQ(portal_->questions(), 1);
  EXPECT_EQ(restored.value().streams.size(), 1u);
  second.reset();

  // Without a token the user is asked, and declines.
  std::shared_ptr<PortalSession> third;
  auto declined = share(third);
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().kind(), PortalError::Kind::refused) << declined.error().what();
  EXPECT_EQ(portal_->questions(), 2);
  EXPECT_THROW(third->openPipeWireRemote(), PortalError);
}

TEST_F(PortalScreenTest, TheDesktopEndingTheSessionIsReportedOnce) {
  startPortal(false, {{7, "0", 0, 0, 640, 480}});
  std::mutex mutex;
  int closings = 0;
  std::shared_ptr<PortalSession> session;
  auto granted = share(session, std::nullopt, [&] {
    std::lock_guard lock(mutex);
    ++closings;
  });
  ASSERT_TRUE(granted) << granted.error().what();
  portal_->closeSessions();
  // The session counts as closed a moment before it tells its owner: wait
  // for the report itself.
  const auto reported = [&] {
    std::lock_guard lock(mutex);
    return closings;
  };
  EXPECT_TRUE(testsupport::waitUntil([&] { return reported() > 0; }));
  EXPECT_TRUE(session->isClosed());
  EXPECT_EQ(reported(), 1);
  EXPECT_THROW(session->openPipeWireRemote(), PortalError);
}

// Letting go of a session ends it at the portal, whether or not it was
// closed first; the thread that lets go (the main thread, in the program)
// only hands the Close to the session's own loop.
TEST_F(PortalScreenTest, ASessionLetGoOfIsClosedAtThePortalOnce) {
  startPortal(false, {{7, "0", 0, 0, 640, 480}});
  struct Case {
    const char* what;
    bool closeFirst;
  };
  std::size_t closes = 0;
  for (const Case& c : {Case{"closed, then let go of", true}, Case{"let go of", false}}) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<PortalSession> session;
    auto granted = share(session);
    ASSERT_TRUE(granted) << granted.error().what();
    if (c.closeFirst) {
      session->close();
      session->close();
      EXPECT_TRUE(session->isClosed());
    }
    session.reset();
    ++closes;
    EXPECT_TRUE(testsupport::waitUntil([&] { return portal_->callsOf("Close").size() >= closes; }));
  }
  EXPECT_EQ(portal_->callsOf("Close").size(), closes);
}

TEST_F(PortalScreenTest, WithoutAPortalTheScreenCannotBeShared) {
  std::shared_ptr<PortalSession> session;
  auto result = share(session);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), PortalError::Kind::unavailable) << result.error().what();
  EXPECT_EQ(PortalSession::probe(bus_->address()).screenCast, 0u);
}

}  // namespace
}  // namespace velmoria::platform
