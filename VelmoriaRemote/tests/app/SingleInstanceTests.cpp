// Handing a later start's request to the running instance over a real local
// socket, within this process: the claim, the request line, the
// confirmation, waiting for an instance that does not listen yet or is busy,
// a socket left behind, and requests that are no requests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "VelmoriaRemote/App/InstanceClaim.h"
#include "VelmoriaRemote/App/SingleInstance.h"

namespace velmoria {
namespace {

using Request = SingleInstance::Request;

TEST(SingleInstanceTest, RequestsRoundTripAndOddLinesAreRefused) {
  const std::vector<Request> requests = {{}, {.link = "com.velmoria.remote://connect#abc"}, {.link = "é x"}};
  for (const Request& request : requests) {
    QByteArray line = SingleInstance::encode(request);
    ASSERT_TRUE(line.endsWith('\n'));
    line.chop(1);
    EXPECT_EQ(SingleInstance::decode(line), request);
  }
  for (const char* odd : {"", "link ", "open x", "showx", "Show"}) {
    EXPECT_EQ(SingleInstance::decode(odd), std::nullopt) << odd;
  }
  EXPECT_EQ(SingleInstance::requestFromArguments({}), Request{});
  EXPECT_EQ(SingleInstance::requestFromArguments({""}), Request{});
  EXPECT_EQ(SingleInstance::requestFromArguments({"a://b", "c"}), Request{.link = "a://b"});
}

TEST(SingleInstanceTest, TheNameHoldsTheUserAndTheDisplay) {
  const QString a = SingleInstance::socketName(1000, ":0");
  EXPECT_NE(a, SingleInstance::socketName(1001, ":0"));
  EXPECT_NE(a, SingleInstance::socketName(1000, ":1"));
  EXPECT_TRUE(QDir::isAbsolutePath(a));
  EXPECT_FALSE(QFileInfo(a).fileName().contains(':'));
  EXPECT_FALSE(QFileInfo(SingleInstance::socketName(1000, "../../x:0")).fileName().contains('/'));
}

TEST(InstanceClaimTest, OneHolderAtATimeAndTheClaimGoesWithItsHolder) {
  QTemporaryDir dir;
  const QString lock = InstanceClaim::lockFile(dir.filePath("instance"));
  EXPECT_TRUE(lock.endsWith(".lock"));
  std::optional<InstanceClaim> first;
  ASSERT_EQ(InstanceClaim::tryClaim(lock, first), InstanceClaim::Outcome::claimed);
  ASSERT_TRUE(first.has_value());
  // Another open file, as another process has: flock(2) tells them apart
  // even within one process.
  std::optional<InstanceClaim> second;
  EXPECT_EQ(InstanceClaim::tryClaim(lock, second), InstanceClaim::Outcome::heldElsewhere);
  EXPECT_FALSE(second.has_value());
  // Moved, the claim is still held.
  std::optional<InstanceClaim> moved(std::move(*first));
  first.reset();
  EXPECT_EQ(InstanceClaim::tryClaim(lock, second), InstanceClaim::Outcome::heldElsewhere);
  moved.reset();
  EXPECT_EQ(InstanceClaim::tryClaim(lock, second), InstanceClaim::Outcome::claimed);
}

TEST(InstanceClaimTest, ALockFileThatIsNotAPlainFileOfOurOwnIsNotUsed) {
  QTemporaryDir dir;
  // A link planted where the lock goes is not followed.
  const QString target = dir.filePath("elsewhere");
  QFile(target).open(QIODevice::WriteOnly);
  const QString linked = dir.filePath("linked.lock");
  ASSERT_TRUE(QFile::link(target, linked));
  std::optional<InstanceClaim> claim;
  EXPECT_EQ(InstanceClaim::tryClaim(linked, claim), InstanceClaim::Outcome::failed);
  // A folder where the lock goes.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.lock"));
  EXPECT_EQ(InstanceClaim::tryClaim(dir.filePath("folder.lock"), claim), InstanceClaim::Outcome::failed);
  // No folder to make it in.
  EXPECT_EQ(InstanceClaim::tryClaim(dir.filePath("missing/x.lock"), claim), InstanceClaim::Outcome::failed);
  EXPECT_FALSE(claim.has_value());
}

class SingleInstanceForwardTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  QString name_ = dir_.filePath("instance");
  std::vector<Request> received_;

  InstanceClaim claim() {
    std::optional<InstanceClaim> claim;
    EXPECT_EQ(InstanceClaim::tryClaim(InstanceClaim::lockFile(name_), claim),
              InstanceClaim::Outcome::claimed);
    return std::move(*claim);
  }

  // handOver() for at most `timeout`: true once delivered.
  static bool forward(const QString& name, const Request& request, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return SingleInstance::handOver(name, request, [deadline] {
             return std::chrono::steady_clock::now() >= deadline;
           }) == SingleInstance::Handover::delivered;
  }

  // Runs forward() on a thread of its own, as another process would, while
  // this thread's loop serves the instance.
  bool forwardFromElsewhere(const Request& request) {
    std::atomic<bool> done = false;
    bool result = false;
    std::thread start([&] {
      result = forward(name_, request, std::chrono::seconds(10));
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    start.join();
    return result;
  }
};

TEST_F(SingleInstanceForwardTest, ALaterStartHandsOverItsRequest) {
  EXPECT_FALSE(forward(name_, {}, std::chrono::milliseconds(300)));  // nobody listens yet
  const InstanceClaim held = claim();
  SingleInstance instance([this](const Request& request) { received_.push_back(request); });
  ASSERT_TRUE(instance.listen(name_, held));
  EXPECT_TRUE(forwardFromElsewhere({.link = "com.velmoria.remote://connect#k"}));
  EXPECT_TRUE(forwardFromElsewhere({}));
  EXPECT_EQ(received_, (std::vector<Request>{{.link = "com.velmoria.remote://connect#k"}, {}}));
}

TEST_F(SingleInstanceForwardTest, ALaterStartWaitsForAnInstanceThatDoesNotListenYetOrIsBusy) {
  // The later start begins before the instance listens, and keeps asking
  // whether the holder is gone while it waits.
  std::atomic<int> asked = 0;
  std::atomic<bool> done = false;
  SingleInstance::Handover result = SingleInstance::Handover::refused;
  std::thread start([&] {
    result = SingleInstance::handOver(name_, {.link = "com.velmoria.remote://connect#busy"}, [&] {
      ++asked;
      return false;
    });
    done = true;
  });
  while (asked < 2) std::this_thread::yield();
  const InstanceClaim held = claim();
  SingleInstance instance([this](const Request& request) { received_.push_back(request); });
  ASSERT_TRUE(instance.listen(name_, held));
  // This thread stays busy (no events served) while the later start keeps
  // waiting for the confirmation: it asks a few more times and does not give
  // up.
  const int before = asked;
  while (asked < before + 4) std::this_thread::yield();
  EXPECT_FALSE(done);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  start.join();
  EXPECT_EQ(result, SingleInstance::Handover::delivered);
  EXPECT_EQ(received_, (std::vector<Request>{{.link = "com.velmoria.remote://connect#busy"}}));
}

TEST_F(SingleInstanceForwardTest, ALaterStartStopsWaitingWhenTheHolderIsGone) {
  // Nobody listens, and the claim turns out free: the later start is to run
  // itself.
  EXPECT_EQ(SingleInstance::handOver(name_, {}, [] { return true; }), SingleInstance::Handover::holderGone);

  // An instance takes the request's connection and closes it unanswered.
  QLocalServer server;
  ASSERT_TRUE(server.listen(name_));
  std::atomic<bool> gone = false;
  std::atomic<bool> done = false;
  SingleInstance::Handover result = SingleInstance::Handover::delivered;
  std::thread start([&] {
    result = SingleInstance::handOver(name_, {}, [&] { return gone.load(); });
    done = true;
  });
  QLocalSocket* taken = nullptr;
  while (taken == nullptr) {
    server.waitForNewConnection(50);
    taken = server.nextPendingConnection();
  }
  gone = true;
  taken->abort();
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  start.join();
  EXPECT_EQ(result, SingleInstance::Handover::holderGone);
}

TEST_F(SingleInstanceForwardTest, ASocketLeftBehindIsTakenOver) {
  {
    // A socket file nobody serves any more, as an instance that was killed
    // leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name_);
    ASSERT_LT(std::size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  ASSERT_TRUE(QFileInfo::exists(name_));
  const InstanceClaim held = claim();
  SingleInstance instance([this](const Request& request) { received_.push_back(request); });
  ASSERT_TRUE(instance.listen(name_, held));
  EXPECT_TRUE(forwardFromElsewhere({}));
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(SingleInstanceForwardTest, WhatIsNoRequestIsDroppedUnanswered) {
  const InstanceClaim held = claim();
  SingleInstance instance([this](const Request& request) { received_.push_back(request); });
  ASSERT_TRUE(instance.listen(name_, held));
  for (const QByteArray& bytes :
       {QByteArray("open something\n"), QByteArray(SingleInstance::maximumRequest + 10, 'x')}) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(bytes);
    socket.flush();
    bool ended = false;
    QObject::connect(&socket, &QLocalSocket::disconnected, [&] { ended = true; });
    for (int turn = 0; turn < 1000 && !ended; ++turn)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(socket.readAll().startsWith("ok"));
  }
  EXPECT_TRUE(received_.empty());
}

}  // namespace
}  // namespace velmoria
