// Handing a later start's request to the running instance over a real local
// socket, within this process: the request line, the confirmation, a socket
// left behind, and requests that are no requests.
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
#include <optional>
#include <thread>
#include <vector>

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

class SingleInstanceForwardTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  QString name_ = dir_.filePath("instance");
  std::vector<Request> received_;

  // Runs forward() on a thread of its own, as another process would, while
  // this thread's loop serves the instance.
  bool forwardFromElsewhere(const Request& request) {
    std::atomic<bool> done = false;
    bool result = false;
    std::thread start([&] {
      result = SingleInstance::forward(name_, request, std::chrono::seconds(10));
      done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    start.join();
    return result;
  }
};

TEST_F(SingleInstanceForwardTest, ALaterStartHandsOverItsRequest) {
  EXPECT_FALSE(SingleInstance::forward(name_, {}));  // nobody listens yet
  SingleInstance instance([this](const Request& request) { received_.push_back(request); });
  ASSERT_TRUE(instance.listen(name_));
  EXPECT_TRUE(forwardFromElsewhere({.link = "com.velmoria.remote://connect#k"}));
  EXPECT_TRUE(forwardFromElsewhere({}));
  EXPECT_EQ(received_, (std::vector<Request>{{.link = "com.velmoria.remote://connect#k"}, {}}));

  SingleInstance second([](const Request&) {});
  EXPECT_FALSE(second.listen(name_));  // the first one answers there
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
  SingleInstance instance([this](const Request& request) { received_.push_back(request); });
  ASSERT_TRUE(instance.listen(name_));
  EXPECT_TRUE(forwardFromElsewhere({}));
  EXPECT_EQ(received_.size(), 1u);
}

TEST_F(SingleInstanceForwardTest, WhatIsNoRequestIsDroppedUnanswered) {
  SingleInstance instance([this](const Request& request) { received_.push_back(request); });
  ASSERT_TRUE(instance.listen(name_));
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
