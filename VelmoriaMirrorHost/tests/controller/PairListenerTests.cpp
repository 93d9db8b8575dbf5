// The pair listener over loopback TLS against a test viewer made of the
// protocol library: proofs checked against the connection's binding, the
// first-frame gate, the proof deadline, held messages and the hand-over,
// and cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaMirrorHost/Listener/MirrorPairCandidate.h"
#include "VelmoriaMirrorHost/PairListener/MirrorPairListener.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/LogLines.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Net/NetListener.h"

namespace velmoria {
namespace {

using hosttest::Collected;
using hosttest::LogLines;
using hosttest::MirrorTestViewer;

// Plays the viewer's side against a MirrorPairListener on loopback. start() gives the listener the
// session values of two random devices and keeps the port it bound; a test then connects with a
// device's key, sends a first message and waits for a candidate or for the connection's end. A
// proof covers the channel binding of its own connection, so it can be made only once the
// handshake is done. Listener callbacks are gathered in candidates_ and logs_ and waited for, and
// a candidate's changing state is read on the candidate's own queue.
MirrorPairedDevice makeDevice() {
  MirrorPairedDevice device;
  device.id = MirrorPairCrypto::randomBytes(16);
  device.key = platform::SecretBytes(MirrorPairCrypto::randomBytes(32));
  return device;
}

// Takes the pair id and the key from the same device and signs the binding together with the
// attempt. Tests forge a proof by mixing the id of one device with the key of another, or by
// passing a binding that is not the connection's.
MirrorMessage introductionWithProof(const MirrorPairedDevice& device, const Bytes& binding,
                                    Bytes attempt = Bytes{0, 0, 1, 2, 3, 4, 5, 6}) {
  MirrorIntroduction introduction;
  introduction.proof =
      MirrorPairProof{device.id, attempt, MirrorPairCrypto::proof(device.key.reveal(), binding, attempt)};
  return MirrorMessage::introduction(std::move(introduction));
}

// Asks `done` on the candidate's queue until it holds (or the wait runs out).
bool waitOnQueue(const std::shared_ptr<MirrorPairCandidate>& candidate, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + hosttest::eventWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Running the check on the candidate's queue keeps it from overlapping with work done there.
    // The deadline is looked at between checks, so a slow check can overrun it.
    if (candidate->queue()->sync([&] { return done(); })) return true;
    std::this_thread::yield();
  }
  return false;
}

// Holds the listener and the candidates it reports until TearDown, which needs their queues. A
// test calls start() before connect(), because the viewers dial port_.
class PairListenerTest : public ::testing::Test {
 protected:
  // The listener, the candidates and their connections end on their own
  // queues; their threads are joined here, before the program's exit
  // cleanup could run under them.
  void TearDown() override {
    std::vector<std::shared_ptr<platform::DispatchQueue>> queues;
    if (listener_) {
      // Cancelled before the candidates are taken, so that the listener has finished before the
      // list of queues is drawn up.
      cancel(listener_);
      queues.push_back(listener_->queue());
      listener_.reset();
    }
    for (const auto& candidate : candidates_.take()) {
      // A candidate may share a queue with the listener or with another candidate; the search
      // keeps a queue from being released twice. The taken candidates are dropped when this loop
      // ends, before any queue is released.
      if (std::find(queues.begin(), queues.end(), candidate->queue()) == queues.end())
        queues.push_back(candidate->queue());
    }
    while (!queues.empty()) {
      // Moved out of the list, so that the list keeps no reference to a queue while it is being
      // released.
      auto queue = std::move(queues.back());
      queues.pop_back();
      hosttest::releaseQueue(std::move(queue));
    }
  }

  std::shared_ptr<MirrorPairListener> start(std::chrono::nanoseconds proofTimeout = std::chrono::seconds(60),
                                            int generation = 7) {
    std::vector<MirrorSessionValues> values;
    for (const auto& device : devices_) values.push_back(device.sessionValues());
    // Port 0 asks for a free port. The generation and the 42 below are plain marks: a candidate
    // has to carry both back unchanged.
    listener_ = MirrorPairListener::create(values, 0, std::nullopt, generation, proofTimeout,
                                           {
                                               .onCandidate = candidates_.adder(),
                                               .onLog = logs_.sink(),
                                               .disconnectCount = [] { return 42; },
                                           });
    Collected<Result<std::uint16_t, MirrorPairListenerError>> answers;
    listener_->start(answers.adder());
    EXPECT_TRUE(answers.waitForCount(1));
    EXPECT_TRUE(answers.items().front().ok());
    port_ = answers.items().front().value();
    return listener_;
  }

  // Blocks until the listener reports that it has finished. It is static and takes the listener as
  // an argument because one test also cancels a second listener.
  static void cancel(const std::shared_ptr<MirrorPairListener>& listener) {
    Collected<int> done;
    listener->cancel([add = done.adder()] { add(1); });
    EXPECT_TRUE(done.waitForCount(1));
  }

  // A viewer keyed as `device`, connected but silent.
  std::shared_ptr<MirrorTestViewer> connect(const MirrorPairedDevice& device) const {
    MirrorSessionValues values = device.sessionValues();
    // The device's own values cannot know which free port was bound.
    values.port = port_;
    MirrorTestViewer::Options options;
    options.introduction = std::nullopt;
    options.decode = false;
    return MirrorTestViewer::connect(values, options);
  }

  std::shared_ptr<MirrorTestViewer> connectWithProof(const MirrorPairedDevice& device) const {
    auto viewer = connect(device);
    // The binding read on the next line is there only after the handshake.
    EXPECT_TRUE(viewer->waitForReady());
    viewer->send(introductionWithProof(device, viewer->channelBinding().value()));
    return viewer;
  }

  // Two devices let a test keep one connection verified and the other silent, and show that the
  // listener picks the right pair.
  std::vector<MirrorPairedDevice> devices_{makeDevice(), makeDevice()};
  std::shared_ptr<MirrorPairListener> listener_;
  std::uint16_t port_ = 0;
  LogLines logs_;
  Collected<std::shared_ptr<MirrorPairCandidate>> candidates_;
};

TEST_F(PairListenerTest, AVerifiedIntroductionBecomesACandidateWithTheViewersRequest) {
  start();
  auto viewer = connect(devices_[1]);
  ASSERT_TRUE(viewer->waitForReady());
  MirrorIntroduction introduction;
  // Differs from the default attempt of introductionWithProof, so the check below shows that the
  // viewer's own bytes arrive.
  const Bytes attempt{0, 0, 1, 0x90, 2, 3, 4, 5};
  const Bytes binding = viewer->channelBinding().value();
  introduction.proof = MirrorPairProof{devices_[1].id, attempt,
                                       MirrorPairCrypto::proof(devices_[1].key.reveal(), binding, attempt)};
  // Display 0 is a real choice and must not be read as no display.
  introduction.display = 0;
  introduction.showAll = true;
  introduction.viewing = true;
  introduction.formByte = 2;
  introduction.name = "Kitchen";
  viewer->send(MirrorMessage::introduction(introduction));
  viewer->send(MirrorMessage::keyFrameRequest());
  viewer->send(MirrorMessage::takeControl());

  ASSERT_TRUE(candidates_.waitForCount(1));
  auto candidate = candidates_.items().front();
  EXPECT_EQ(candidate->request.pair, devices_[1].id);
  EXPECT_EQ(candidate->request.attempt, attempt);
  EXPECT_EQ(candidate->request.display, std::optional<std::uint32_t>(0));
  EXPECT_TRUE(candidate->request.showAll);
  EXPECT_TRUE(candidate->request.viewing);
  // The introduction never set a quality, so the request falls back to the standard one.
  EXPECT_EQ(candidate->request.quality, MirrorQuality::standard);
  EXPECT_TRUE(candidate->request.readsForm);
  EXPECT_EQ(candidate->request.form, std::optional<MirrorMacForm>(MirrorMacForm::iMac));
  EXPECT_EQ(candidate->request.name, std::optional<std::string>("Kitchen"));
  EXPECT_EQ(candidate->generation, 7);
  EXPECT_EQ(candidate->disconnectCount, 42);
  EXPECT_TRUE(logs_.waitFor("Pair candidate verified"));
  EXPECT_TRUE(logs_.contains("Pair connection accepted"));

  // The messages after the introduction wait for the hand-over, in order.
  ASSERT_TRUE(waitOnQueue(candidate, [&] { return candidate->heldCount() == 2; }));
  std::optional<MirrorPairCandidate::HandOver> handOver;
  handOver = candidate->queue()->sync([&] { return candidate->handOver(nullptr); });
  ASSERT_TRUE(handOver);
  ASSERT_TRUE(handOver->channel);
  ASSERT_EQ(handOver->held.size(), 2u);
  EXPECT_EQ(handOver->held[0], MirrorMessage::keyFrameRequest());
  EXPECT_EQ(handOver->held[1], MirrorMessage::takeControl());
  // The channel is given away once; a second hand-over finds nothing.
  EXPECT_EQ(candidate->queue()->sync([&] { return candidate->handOver(nullptr).has_value(); }), false);
  handOver->channel->cancel();
}

TEST_F(PairListenerTest, AnythingButAValidProofIsClosedWithoutACandidate) {
  start();
  const MirrorPairedDevice stranger = makeDevice();
  struct Case {
    const char* what;
    std::function<MirrorMessage(const Bytes& binding)> first;
  };
  const std::vector<Case> cases{
      {"no proof",
       [](const Bytes&) { return MirrorMessage::introduction(MirrorTestViewer::named("Plain")); }},
      {"unknown pair id",
       [&](const Bytes& binding) {
         // The key is the one the connection was made with, so the unknown id is what has to get
         // this refused.
         MirrorPairedDevice forged = stranger;
         forged.key = devices_[0].key;
         return introductionWithProof(forged, binding);
       }},
      {"proof of another connection",
       [&](const Bytes& binding) {
         // Flipping the first byte gives a well-formed proof for a binding this connection does
         // not have, as a proof replayed from elsewhere would be.
         Bytes other = binding;
         other[0] ^= 0xFF;
         return introductionWithProof(devices_[0], other);
       }},
      {"proof with another key",
       [&](const Bytes& binding) {
         // The reverse of the unknown id: the pair is known, but the proof was made with a key
         // that is not its own.
         MirrorPairedDevice forged = devices_[0];
         forged.key = stranger.key;
         return introductionWithProof(forged, binding);
       }},
  };
  std::size_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Connects with a known device in all cases, so the handshake succeeds and the refusal comes
    // from the first message.
    auto viewer = connect(devices_[0]);
    ASSERT_TRUE(viewer->waitForReady());
    viewer->send(c.first(viewer->channelBinding().value()));
    EXPECT_TRUE(viewer->waitForEnd());
    EXPECT_TRUE(viewer->snapshot().messages.empty());
    ++refused;
    EXPECT_TRUE(logs_.waitFor("Pair candidate refused"));
    // The log lines add up over the cases. From the second case on, the wait above is already met
    // by an earlier line, and the count shows that this case added exactly one.
    EXPECT_EQ(logs_.count("Pair candidate refused"), refused);
  }
  EXPECT_EQ(candidates_.size(), 0u);
}

TEST_F(PairListenerTest, OnlyAnIntroductionOfAtMost256BytesPassesTheFirstFrameGate) {
  start();
  struct Case {
    const char* what;
    Bytes frame;
  };
  // A frame starts with four length bytes, highest first, followed by the type, which the length
  // includes. The first frame therefore has length 1 and holds nothing but type 7.
  const std::vector<Case> cases{
      {"type 7 first", Bytes{0, 0, 0, 1, 7}},
      {"introduction of 257 bytes",
       [] {
         // The length bytes 0, 0, 1, 1 stand for 256 + 1 = 257, one over the limit; type 5 is an
         // introduction. Filling up to 4 + 257 bytes makes the frame complete, so its size is what
         // fails.
         Bytes frame{0, 0, 1, 1, 5};
         frame.resize(4 + 257, 0);
         return frame;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto viewer = connect(devices_[0]);
    ASSERT_TRUE(viewer->waitForReady());
    viewer->sendBytes(c.frame);
    EXPECT_TRUE(viewer->waitForEnd());
  }
  // The gate closes them before a message is read: nothing is verified or refused.
  EXPECT_EQ(candidates_.size(), 0u);
  EXPECT_FALSE(logs_.contains("Pair candidate refused"));

  // An introduction of exactly 256 bytes is read (and verified).
  auto viewer = connect(devices_[1]);
  ASSERT_TRUE(viewer->waitForReady());
  // Padded with an entry of a tag the reader skips to a length field of 256.
  Bytes frame = MirrorWire::encode(introductionWithProof(devices_[1], viewer->channelBinding().value()));
  // The extra entry needs 5 bytes of its own, four for the tag and one for the length. An encoded
  // frame of 100 bytes gets 260 - 100 - 5 = 155 bytes of padding, and 100 + 5 + 155 is 260 again.
  // The frame may have at most 255 bytes before this, or the unsigned subtraction would wrap.
  const std::size_t padding = 4 + 256 - frame.size() - 5;
  const Bytes entry{'X', 'T', 'R', 'A', static_cast<std::uint8_t>(padding)};
  frame.insert(frame.end(), entry.begin(), entry.end());
  frame.resize(4 + 256, 0x20);
  // The encoder wrote the length of the shorter frame. The prefix now has to say 0, 0, 1, 0, which
  // is 256, or the added entry would lie outside the frame.
  frame[0] = 0;
  frame[1] = 0;
  frame[2] = 1;
  frame[3] = 0;
  viewer->sendBytes(frame);
  ASSERT_TRUE(candidates_.waitForCount(1));
}

TEST_F(PairListenerTest, ASilentConnectionIsClosedAtTheProofDeadlineAndAVerifiedOneIsNot) {
  // Long enough for a handshake and its proof on a busy machine under a
  // sanitizer; the silent connection waits for all of it.
  start(std::chrono::seconds(2));
  auto verified = connectWithProof(devices_[0]);
  // Waits for the verified candidate before the silent viewer connects, so the verified connection
  // is the older of the two.
  ASSERT_TRUE(candidates_.waitForCount(1));
  auto silent = connect(devices_[1]);
  ASSERT_TRUE(silent->waitForEnd());
  // The verified connection was accepted earlier, so its deadline has passed too.
  auto candidate = candidates_.items().front();
  EXPECT_TRUE(candidate->queue()->sync([&] { return candidate->isOpen(); }));
  EXPECT_FALSE(verified->snapshot().end.has_value());
  EXPECT_EQ(candidates_.size(), 1u);
}

TEST_F(PairListenerTest, ACandidateWhoseConnectionEndedIsNoLongerOpenAndCannotBeHandedOver) {
  start();
  auto viewer = connectWithProof(devices_[0]);
  ASSERT_TRUE(candidates_.waitForCount(1));
  auto candidate = candidates_.items().front();
  viewer->close();
  // The viewer's close reaches the host's side some time later, so the state is polled.
  ASSERT_TRUE(waitOnQueue(candidate, [&] { return !candidate->isOpen(); }));
  EXPECT_FALSE(candidate->queue()->sync([&] { return candidate->handOver(nullptr).has_value(); }));
}

TEST_F(PairListenerTest, AnUnknownIdentityIsRefusedInTheHandshakeAsTheDialerExpects) {
  start();
  // This device is not among those given to the listener, so it fails inside the handshake. An
  // unknown id in a proof, by contrast, is sent over a connection whose handshake succeeded.
  auto viewer = connect(makeDevice());
  ASSERT_TRUE(viewer->waitForEnd());
  const MirrorTestViewer::State state = viewer->snapshot();
  const platform::NetError* error = state.end->error();
  // The connection must have ended with an error; the kind is what tells an unknown identity from
  // other failures.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, platform::NetError::Kind::unknownPskIdentity);
  EXPECT_EQ(candidates_.size(), 0u);
}

TEST_F(PairListenerTest, CancellingStopsListeningButKeepsAHandedOverChannelRunning) {
  start();
  auto viewer = connectWithProof(devices_[0]);
  ASSERT_TRUE(candidates_.waitForCount(1));
  auto candidate = candidates_.items().front();
  Collected<MirrorMessage> received;
  auto handOver = candidate->queue()->sync([&] {
    return candidate->handOver(
        [&](const std::shared_ptr<MirrorChannel>& channel) { channel->onMessage = received.adder(); });
  });
  ASSERT_TRUE(handOver);
  auto silent = connect(devices_[1]);
  // Ready before the cancel, so that its end comes from the cancel and not from a connection that
  // never got through.
  ASSERT_TRUE(silent->waitForReady());

  cancel(listener_);
  cancel(listener_);  // a second cancel answers at once
  // The connection that had not spoken goes with the listener.
  EXPECT_TRUE(silent->waitForEnd());
  // The one handed over stays, and its queue runs on without the listener.
  listener_.reset();
  candidate.reset();
  viewer->send(MirrorMessage::keyFrameRequest());
  // Arrives through the handler set at the hand-over, which shows that the channel still reads
  // after the listener has gone.
  ASSERT_TRUE(received.waitForCount(1));
  EXPECT_EQ(received.items().front(), MirrorMessage::keyFrameRequest());
  EXPECT_FALSE(viewer->snapshot().end.has_value());
  handOver->channel->cancel();
}

TEST_F(PairListenerTest, APortInUseFailsTheStartAndPortZeroBindsAFreeOne) {
  start();
  std::vector<MirrorSessionValues> values{devices_[0].sessionValues()};
  // Asks for the very port the first listener is bound to. It has no callbacks, as it is not
  // expected to accept anything.
  auto second = MirrorPairListener::create(values, port_, std::nullopt, 1, std::chrono::seconds(60), {});
  Collected<Result<std::uint16_t, MirrorPairListenerError>> answers;
  second->start(answers.adder());
  ASSERT_TRUE(answers.waitForCount(1));
  ASSERT_FALSE(answers.items().front().ok());
  EXPECT_EQ(answers.items().front().error().kind, MirrorPairListenerError::Kind::failed);
  // A listener whose start failed still answers a cancel.
  cancel(second);
  EXPECT_NE(port_, 0);
}

}  // namespace
}  // namespace velmoria
