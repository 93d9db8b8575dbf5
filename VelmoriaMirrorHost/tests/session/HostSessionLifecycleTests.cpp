// A host session's start, adoption, dispatch and end, with a scripted
// picture and encoder, over loopback TLS or a fake network.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderError.h"
#include "VelmoriaMirrorHost/Listener/MirrorHostListenerError.h"
#include "VelmoriaMirrorHost/Listener/NetworkHostListener.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using hosttest::Collected;
using hosttest::fakeNetwork;
using hosttest::HostSessionRig;
using hosttest::MirrorTestViewer;
using StartOutcome = Result<MirrorSessionValues, MirrorHostStartError>;

MirrorMessage introducing(MirrorIntroduction introduction) {
  return MirrorMessage::introduction(std::move(introduction));
}

MirrorMessage named() {
  return introducing(MirrorTestViewer::named("Viewer"));
}

// The count includes the entries "." and ".." and the descriptor opened for the listing itself.
// The surplus is the same on each call, so results are meant to be compared with one another and
// not read as exact numbers.
int openDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder)) ++count;
    closedir(folder);
  }
  return count;
}

// A TCP connection that never says anything.
int silentConnection(std::uint16_t port) {
  // The socket speaks no TLS, so the host sees a connection that stays in its handshake. On
  // success the caller owns the descriptor and has to close it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits until the host closed the connection: a read sees the end (or a reset).
bool closedByPeer(int fd) {
  // The time limit on reads makes a connection that the host keeps open give false after 20
  // seconds instead of blocking the test for ever.
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char byte;
  for (;;) {
    // Bytes the host may have sent before closing are read and thrown away, one at a time, until
    // the end shows.
    const ssize_t got = read(fd, &byte, 1);
    if (got == 0) return true;
    // A reset also means that the peer is gone. Other errors, including the expired time limit,
    // count as not closed.
    if (got < 0) return errno == ECONNRESET;
  }
}

TEST(HostSessionStart, AnswersTheValuesWithTheBoundPortAndRefusesASecondStart) {
  HostSessionRig rig;
  const StartOutcome first = rig.start();
  ASSERT_TRUE(first);
  // The answer carries the port the listener was really bound to, which a viewer needs in order to
  // connect.
  EXPECT_NE(first.value().port, 0);
  EXPECT_EQ(first.value().session, rig.session->values().session);
  EXPECT_EQ(first.value().key, rig.session->values().key);
  EXPECT_TRUE(rig.logs.contains("Listener ready"));

  // The second start is answered with an error of its own and must leave the running listener
  // alone, which the connection below confirms.
  const StartOutcome second = rig.start();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, MirrorHostStartError::Kind::cancelled);

  auto viewer = MirrorTestViewer::connect(first.value());
  ASSERT_TRUE(rig.waitForEncoder()) << "the first listener still serves";
  EXPECT_TRUE(rig.logs.waitForPrefix("Connection 127.0.0.1:"));
}

TEST(HostSessionStart, AnOwnerStopWhileStartingCancelsTheStartQuietly) {
  HostSessionRig rig(fakeNetwork());
  // The listener never becomes ready, so the start is still unanswered when the stop arrives.
  rig.fakeListener->staysInSetup = true;
  Collected<StartOutcome> outcomes;
  rig.session->start(MirrorCaptureSource::mainDisplay(), outcomes.adder());
  // Settling lets the start reach the listener, so the stop meets a start under way and not one
  // still queued.
  rig.settle();
  EXPECT_EQ(rig.session->stopSync(), nullptr) << "no capture was started";
  // The stop must answer the pending start, or whoever waits for its outcome would wait for ever.
  ASSERT_TRUE(outcomes.waitForCount(1));
  ASSERT_FALSE(outcomes.items().front());
  EXPECT_EQ(outcomes.items().front().error().kind, MirrorHostStartError::Kind::cancelled);
  EXPECT_TRUE(rig.fakeListener->cancelled());
  rig.settle();
  // A stop asked for by the owner is no news to it, so there is neither a closing log line nor an
  // ended callback.
  EXPECT_FALSE(rig.logs.contains("Connection ended"));
  EXPECT_EQ(rig.endedCount(), 0);
  EXPECT_FALSE(rig.session->stoppedWithCapture());
}

TEST(HostSessionStart, AListenerThatCannotBeMadeLeavesTheSessionAsItWas) {
  HostSessionRig::Options options;
  options.parts.makeListener =
      [attempts = std::make_shared<int>(0)](
          const MirrorSessionValues& values) -> std::shared_ptr<MirrorHostListening> {
    // The counter is held by a shared pointer so that copies of this lambda count together. The
    // first call throws, the later ones make a real listener.
    if ((*attempts)++ == 0) throw MirrorHostListenerError("no key");
    return NetworkHostListener::create(values);
  };
  HostSessionRig rig(std::move(options));
  const StartOutcome failed = rig.start();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MirrorHostStartError::Kind::listenerCreation);
  // Unlike a start that reached its listener, one that failed to make it does not use the session
  // up.
  EXPECT_TRUE(rig.start()) << "the session can still be started";
}

TEST(HostSessionStart, AFailingListenerFailsTheStartAndEndsTheSession) {
  HostSessionRig rig(fakeNetwork());
  rig.fakeListener->staysInSetup = true;
  Collected<StartOutcome> outcomes;
  rig.session->start(MirrorCaptureSource::mainDisplay(), outcomes.adder());
  rig.settle();
  platform::NetError inUse;
  inUse.message = "Address already in use";
  // Here the listener exists and fails afterwards. That answers the start with an error and also
  // ends the session.
  rig.fakeListener->fail(inUse);
  ASSERT_TRUE(outcomes.waitForCount(1));
  ASSERT_FALSE(outcomes.items().front());
  EXPECT_EQ(outcomes.items().front().error().kind, MirrorHostStartError::Kind::listenerFailed);
  // The network error is passed on unchanged, so the caller can show its message.
  EXPECT_EQ(outcomes.items().front().error().network, inUse);
  ASSERT_TRUE(rig.waitForEnded());
  // The whole log is compared, so an additional line, such as a second ending, would fail the test
  // too.
  EXPECT_EQ(rig.logs.lines(),
            (std::vector<std::string>{"Listener failed(Address already in use)", "Connection ended"}));
}

TEST(HostSessionCandidates, TheFirstToSpeakIsAdoptedAndEveryOtherConnectionIsClosed) {
  HostSessionRig rig;
  ASSERT_TRUE(rig.start());
  MirrorTestViewer::Options silent;
  // Without an introduction the viewer completes its handshake and then stays silent.
  silent.introduction.reset();
  auto quiet = rig.connect(silent);
  // Waiting here ensures that the silent viewer is a candidate before the speaking one connects.
  // Otherwise the test would not show that speaking counts for more than coming first.
  ASSERT_TRUE(quiet->waitForReady());
  auto speaking = rig.connect();
  ASSERT_TRUE(rig.waitForEncoder());
  ASSERT_TRUE(quiet->waitForEnd()) << "the candidate that connected first but said nothing is closed";
  EXPECT_FALSE(speaking->snapshot().end);

  auto late = rig.connect();
  ASSERT_TRUE(late->waitForEnd()) << "a connection after the adoption is closed at once";
  // The late connection is closed before its handshake completes, so it never reaches the ready
  // state.
  EXPECT_FALSE(late->snapshot().ready);
  rig.settle();
  std::size_t adoptions = 0;
  // Calling rfind with position 0 tests for a prefix, and the comparison adds 1 for each line that
  // has it.
  for (const auto& line : rig.logs.lines()) adoptions += line.rfind("Connection 127.0.0.1:", 0) == 0;
  EXPECT_EQ(adoptions, 1u);
}

TEST(HostSessionCandidates, SilentAndWrongConnectionsNeverKeepTheViewerOutAndLeaveNothingOpen) {
  // The count is taken before the rig exists, and the rig and its viewers are gone again when it
  // is repeated below. What remains above this number was left open.
  const int descriptorsBefore = openDescriptors();
  {
    HostSessionRig rig;
    ASSERT_TRUE(rig.start());
    const std::uint16_t port = rig.bound->port;

    std::vector<int> silent;
    for (int index = 0; index < 40; ++index) silent.push_back(silentConnection(port));
    std::vector<std::shared_ptr<MirrorTestViewer>> wrong;
    MirrorTestViewer::Options plain;
    plain.decode = false;
    for (int index = 0; index < 40; ++index) {
      // These viewers know the right port but use session values of their own, so their handshake
      // cannot succeed.
      MirrorSessionValues other = hosttest::loopbackValues();
      other.port = port;
      wrong.push_back(MirrorTestViewer::connect(other, plain));
    }
    for (const auto& viewer : wrong) ASSERT_TRUE(viewer->waitForEnd());
    for (const auto& viewer : wrong) EXPECT_FALSE(viewer->snapshot().ready);
    // The oldest silent ones gave way; the rest go when their time is up.
    rig.settle();
    // Of the 40 silent connections at most 16 still have a running timer. Firing those timers by
    // hand spares the test the real waiting time.
    EXPECT_LE(rig.timers.fire(MirrorHostSession::candidateTimeLimit), 16);
    for (int fd : silent) EXPECT_TRUE(closedByPeer(fd));
    for (int fd : silent) close(fd);

    // After the flood a proper viewer must still be adopted and receive video: the refused
    // connections may not use up the session's places.
    auto viewer = rig.connect(plain);
    ASSERT_TRUE(rig.waitForEncoder());
    ASSERT_TRUE(rig.capture->deliver());
    ASSERT_TRUE(viewer->waitForVideoFrames(1));

    // The stop returns a cleanup that finishes once the capture has stopped. Waiting for it keeps
    // work still in progress from blurring the descriptor count.
    auto cleanup = rig.session->stopSync();
    ASSERT_TRUE(cleanup && cleanup->wait(hosttest::eventWait));
    ASSERT_TRUE(viewer->waitForEnd());
  }
  // Released connections close their sockets on their queues' threads.
  const auto deadline = std::chrono::steady_clock::now() + hosttest::eventWait;
  // Sockets are closed on other threads, so the count is polled until it falls back or the time is
  // up.
  while (openDescriptors() > descriptorsBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(openDescriptors(), descriptorsBefore);
}

// The session's own listener, telling the test how many connections it
// handed over and how many of them the session has heard complete their
// handshake.
class HandshakeCountingListener final : public MirrorHostListening {
 public:
  // The wrapper takes over the real listener and passes each call on. It adds to the counts only
  // where channels are handed over and where a channel becomes ready.
  explicit HandshakeCountingListener(std::shared_ptr<MirrorHostListening> listener)
      : listener_(std::move(listener)) {}

  std::optional<std::uint16_t> port() const override { return listener_->port(); }
  void setStateHandler(StateHandler handler) override { listener_->setStateHandler(std::move(handler)); }
  void start(std::shared_ptr<platform::DispatchQueue> queue) override { listener_->start(std::move(queue)); }
  void cancel() override { listener_->cancel(); }
  void setChannelHandler(ChannelHandler handler) override {
    // An empty handler is passed on as empty. Wrapped in the lambda below it would look like a set
    // handler and be called.
    if (!handler) return listener_->setChannelHandler(nullptr);
    listener_->setChannelHandler([this, handler](std::shared_ptr<MirrorHostChannel> channel) {
      // The connection is counted before the session's handler runs, so a test that waits for this
      // count must still settle before it checks what the session did.
      accepted_.add(1);
      handler(std::make_shared<Channel>(std::move(channel), ready_));
    });
  }

  Collected<int>& accepted() { return accepted_; }
  Collected<int>& ready() { return ready_; }

 private:
  // It stands between the session and the real channel and forwards everything. The reference to
  // the count belongs to the listener, so the listener must outlive its channels; the test ensures
  // this by holding it in a variable declared before the rig.
  class Channel final : public MirrorHostChannel {
   public:
    Channel(std::shared_ptr<MirrorHostChannel> channel, Collected<int>& ready)
        : channel_(std::move(channel)), ready_(ready) {}
    std::string endpointDescription() const override { return channel_->endpointDescription(); }
    void setMessageHandler(MessageHandler handler) override {
      channel_->setMessageHandler(std::move(handler));
    }
    void setStateHandler(StateHandler handler) override {
      if (!handler) return channel_->setStateHandler(nullptr);
      channel_->setStateHandler([this, handler](const platform::NetConnectionState& state) {
        // The session's handler runs first and the count rises afterwards. A test that sees the
        // count therefore knows that the session has already heard of the handshake.
        handler(state);
        if (state.isReady()) ready_.add(1);
      });
    }
    void start() override { channel_->start(); }
    void send(const MirrorMessage& message, SendCompletion completion) override {
      channel_->send(message, std::move(completion));
    }
    void cancel() override { channel_->cancel(); }
    std::optional<Bytes> channelBinding() const override { return channel_->channelBinding(); }

   private:
    const std::shared_ptr<MirrorHostChannel> channel_;
    Collected<int>& ready_;
  };

  const std::shared_ptr<MirrorHostListening> listener_;
  Collected<int> accepted_;
  Collected<int> ready_;
};

// A viewer that has completed the handshake and not yet spoken outlasts a
// flood of bare connections: those still in their handshake give way first.
TEST(HostSessionCandidates, AViewerPastTheHandshakeIsNotDroppedForConnectionsStillInTheirs) {
  // The listener is made later, inside the session's start. The outer pointer is a place shared by
  // the test and the factory, through which the test reaches it once the start has run.
  auto listener = std::make_shared<std::shared_ptr<HandshakeCountingListener>>();
  HostSessionRig::Options options;
  options.parts.makeListener =
      [listener](const MirrorSessionValues& values) -> std::shared_ptr<MirrorHostListening> {
    *listener = std::make_shared<HandshakeCountingListener>(NetworkHostListener::create(values));
    return *listener;
  };
  HostSessionRig rig(std::move(options));
  ASSERT_TRUE(rig.start());
  MirrorTestViewer::Options quiet;
  quiet.introduction.reset();
  quiet.decode = false;
  auto viewer = rig.connect(quiet);
  // Without this wait the viewer might still be in its handshake when the flood comes, and would
  // then be dropped as the oldest.
  ASSERT_TRUE((*listener)->ready().waitForCount(1)) << "the session heard the handshake complete";

  // Together with the viewer this makes two candidates more than the limit, so exactly two have to
  // give way.
  const std::size_t bare = MirrorHostSession::maxSilentCandidates + 1;
  std::vector<int> silent;
  for (std::size_t index = 0; index < bare; ++index) silent.push_back(silentConnection(rig.bound->port));
  // Connecting returns before the host has accepted, so the test waits until the viewer and all
  // bare connections have been handed over.
  ASSERT_TRUE((*listener)->accepted().waitForCount(1 + bare));
  rig.settle();
  // The viewer is older than these two, yet they go first, because age decides only among
  // connections still in their handshake.
  EXPECT_TRUE(closedByPeer(silent[0])) << "the oldest in its handshake gave way";
  EXPECT_TRUE(closedByPeer(silent[1]));
  EXPECT_FALSE(viewer->snapshot().end.has_value());

  viewer->send(MirrorMessage::introduction(MirrorTestViewer::named("Late speaker")));
  EXPECT_TRUE(rig.waitForEncoder()) << "the viewer is adopted";
  for (int fd : silent) EXPECT_TRUE(closedByPeer(fd)) << "the rest go with the adoption";
  for (int fd : silent) close(fd);
}

// The long edge is the smaller of the quality's own limit and the encoder's. Standard with an
// encoder limit of 1920 gives min(3072, 1920) = 1920, while saver with 4096 stays at 2560. Rate
// and bit rate do not depend on the encoder's limit, and a viewer that names no quality gets the
// standard values.
TEST(HostSessionCandidates, QualityOfTheFirstIntroductionSetsRateSizeAndBitRate) {
  // The encoder's cap (the software encoder's) wins over a larger quality.
  const struct {
    std::optional<MirrorQuality> quality;
    std::optional<std::int64_t> encoderLongEdge;
    std::int64_t framesPerSecond, maxLongEdge, bitsPerSecond;
  } cases[] = {
      {std::nullopt, std::nullopt, 60, 3072, 20'000'000},
      {MirrorQuality::standard, std::nullopt, 60, 3072, 20'000'000},
      {MirrorQuality::sharp, std::nullopt, 30, 5120, 20'000'000},
      {MirrorQuality::saver, std::nullopt, 60, 2560, 6'000'000},
      {MirrorQuality::standard, 1920, 60, 1920, 20'000'000},
      {MirrorQuality::sharp, 1920, 30, 1920, 20'000'000},
      {MirrorQuality::saver, 4096, 60, 2560, 6'000'000},
  };
  for (const auto& c : cases) {
    HostSessionRig::Options options = fakeNetwork();
    options.encoderLongEdge = c.encoderLongEdge;
    HostSessionRig rig(options);
    MirrorIntroduction introduction = MirrorTestViewer::named("Viewer");
    introduction.quality = c.quality;
    ASSERT_TRUE(rig.connectFake(introducing(introduction)));
    // The long edge is a matter for the capture and the bit rate one for the encoder, while the
    // frame rate has to reach both with the same value.
    const auto started = rig.capture->started();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->framesPerSecond, c.framesPerSecond);
    EXPECT_EQ(started->maxLongEdge, c.maxLongEdge);
    EXPECT_EQ(rig.encoder()->settings().bitsPerSecond, c.bitsPerSecond);
    EXPECT_EQ(rig.encoder()->settings().framesPerSecond, c.framesPerSecond);
    EXPECT_TRUE(rig.encoder()->settings().lowLatency);
  }
}

TEST(HostSessionEnd, ALostConnectionEndsTheSessionOnceItsCaptureStopped) {
  HostSessionRig rig(fakeNetwork());
  auto channel = rig.connectFake(named());
  ASSERT_TRUE(channel);
  // Holding the stop separates two moments that would otherwise fall together: the end of the
  // connection and the end of the capture.
  rig.capture->holdStops(true);
  channel->fail();
  ASSERT_TRUE(rig.logs.waitFor("Connection ended"));
  rig.settle();
  EXPECT_TRUE(channel->cancelled());
  EXPECT_TRUE(rig.fakeListener->cancelled());
  // The owner hears of the end only after the capture has stopped, so that it does not begin a new
  // session while the old capture still runs.
  EXPECT_EQ(rig.endedCount(), 0) << "not before the capture stopped";

  rig.capture->holdStops(false);
  // The stop reports an error, and the session must end all the same: a capture that cannot be
  // stopped cleanly may not keep the owner waiting.
  ASSERT_TRUE(rig.capture->finishStop(hosttest::captureError("stuck")));
  ASSERT_TRUE(rig.waitForEnded());
  const auto lines = rig.logs.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Connection ended");
  EXPECT_EQ(lines.back(), "Capture stop failed stuck");
  rig.settle();
  // Settling once more would bring out a second callback if the connection's end and the capture's
  // stop each reported one.
  EXPECT_EQ(rig.endedCount(), 1);
}

TEST(HostSessionEnd, AnOwnerStopIsQuietAndAFailedCaptureStopIsTriedAgain) {
  HostSessionRig rig(fakeNetwork());
  auto channel = rig.connectFake(named());
  ASSERT_TRUE(channel);
  rig.capture->stopError = hosttest::captureError("busy");

  auto first = rig.session->stopSync();
  ASSERT_TRUE(first);
  const auto outcome = first->wait(hosttest::eventWait);
  // The outer optional tells whether the stop finished in time, the inner value whether it
  // succeeded. Here it finished and failed.
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(*outcome);
  EXPECT_TRUE(rig.logs.waitFor("Capture stop failed busy"));
  // The session remembers that it was stopped with a capture it had started, in contrast to a stop
  // before any capture existed.
  EXPECT_TRUE(rig.session->stoppedWithCapture());

  rig.capture->stopError.reset();
  auto second = rig.session->stopSync();
  ASSERT_TRUE(second);
  // A failed cleanup is not handed out again, or the capture could never be stopped by asking once
  // more.
  EXPECT_NE(second, first) << "a fresh attempt";
  const auto secondOutcome = second->wait(hosttest::eventWait);
  ASSERT_TRUE(secondOutcome && *secondOutcome);
  EXPECT_EQ(rig.session->stopSync(), second) << "the stop that succeeded is kept";
  // Three calls made two attempts: the third received the cleanup that had already succeeded.
  EXPECT_EQ(rig.capture->stopCount(), 2);
  rig.settle();
  EXPECT_FALSE(rig.logs.contains("Connection ended"));
  EXPECT_EQ(rig.endedCount(), 0);
}

TEST(HostSessionEnd, CaptureAndEncoderFailuresEndTheSession) {
  {
    HostSessionRig rig(fakeNetwork());
    rig.capture->startOutcome = hosttest::FakeHostCapture::StartOutcome::fail;
    rig.capture->startError = hosttest::captureError("nothing to capture");
    // The viewer connects without an introduction and the test delivers it separately, since this
    // session fails on the way and never gets an encoder.
    auto channel = rig.connectFake(std::nullopt);
    channel->deliver(named());
    ASSERT_TRUE(rig.waitForEnded());
    EXPECT_TRUE(rig.logs.contains("Capture failed nothing to capture"));
    EXPECT_TRUE(rig.logs.contains("Connection ended"));
  }
  {
    HostSessionRig::Options options = fakeNetwork();
    options.parts.makeEncoder = [](const MirrorEncoderSettings&) -> std::shared_ptr<MirrorHostEncoding> {
      // The factory throws, and the session has to turn the exception into a log line and an
      // orderly end.
      throw MirrorEncoderError("create", -12);
    };
    HostSessionRig rig(std::move(options));
    auto channel = rig.connectFake(std::nullopt);
    channel->deliver(named());
    ASSERT_TRUE(rig.waitForEnded());
    EXPECT_TRUE(rig.logs.contains("Encoder failed create: -12"));
    EXPECT_TRUE(rig.logs.contains("Connection ended"));
  }
  {
    HostSessionRig rig(fakeNetwork());
    ASSERT_TRUE(rig.connectFake(named()));
    // This capture had started properly and ends later by itself. It is logged in the same way as
    // one that failed to start.
    rig.capture->endByItself(hosttest::captureError("the captured display was removed"));
    ASSERT_TRUE(rig.waitForEnded());
    EXPECT_TRUE(rig.logs.contains("Capture failed the captured display was removed"));
  }
}

TEST(HostSessionDispatch, UnpairNeedsAProvenPairAndTakeControlNeedsNoControl) {
  Collected<Bytes> unpaired;
  Collected<bool> asked;
  HostSessionRig::Options options = fakeNetwork();
  options.callbacks.onUnpair = unpaired.adder();
  options.callbacks.onTakeControl = [add = asked.adder()] { add(true); };
  HostSessionRig rig(std::move(options));
  auto channel = rig.connectFake(named());
  ASSERT_TRUE(channel);

  // This viewer introduced itself by name, without proof of a pair, so its request to unpair must
  // not reach the owner.
  channel->deliver(MirrorMessage::pairing(MirrorPairingMessage::unpair()));
  channel->deliver(MirrorMessage::takeControl());
  rig.settle();
  EXPECT_EQ(unpaired.size(), 0u);
  EXPECT_EQ(asked.size(), 0u) << "the viewer holds control already";
  // Requests that do not apply are ignored. They are no reason to end the connection.
  EXPECT_EQ(rig.endedCount(), 0);

  // Once control is taken from the viewer, the same request makes sense and is passed on to the
  // owner.
  rig.session->setControlledAsync(false);
  channel->deliver(MirrorMessage::takeControl());
  ASSERT_TRUE(asked.waitForCount(1));
}

TEST(HostSessionDispatch, AMalformedFrameEndsTheSessionBeforeAnythingAfterItIsPosted) {
  HostSessionRig rig;
  auto viewer = rig.connect();
  ASSERT_TRUE(rig.waitForEncoder());
  Bytes bytes{0, 0, 0, 0};  // a frame of length 0
  const Bytes input = MirrorWire::encode(MirrorMessage::input(MirrorInputEvent::pointer(0.5, 0.5)));
  // The valid input follows the bad frame in one block of bytes, so the session may already hold
  // it when it meets the error. It must still drop it.
  bytes.insert(bytes.end(), input.begin(), input.end());
  viewer->sendBytes(bytes);
  ASSERT_TRUE(rig.waitForEnded());
  EXPECT_TRUE(rig.logs.contains("Connection ended"));
  ASSERT_TRUE(viewer->waitForEnd());
  // The pointer event was well formed, so the empty sink shows that reading stopped at the bad
  // frame.
  EXPECT_TRUE(rig.sink->posted().empty());
}

}  // namespace
}  // namespace velmoria
