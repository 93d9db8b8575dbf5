/*
 * Runs MirrorChannel over real loopback connections and checks framing, delivery, ordering, how a
 * channel ends, its lifetime and its channel binding. The fixture starts a server for each test; a
 * client channel connects to it, and the test wraps the accepted connection either as a second
 * channel or as a bare peer that sends and receives raw bytes. Callbacks put what they see into
 * mailboxes, and the test waits on those before it compares. A bare peer lets a test choose where
 * the bytes are split or joined, which a channel's own send does not offer.
 */
#include "VelmoriaMirror/Channel/MirrorChannel.h"

#include <gtest/gtest.h>

#include <thread>

#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaMirror/tests/transport/support/ChannelProbe.h"
#include "VelmoriaMirror/tests/transport/support/LoopbackServer.h"
#include "VelmoriaMirror/tests/transport/support/QueueRelease.h"

namespace velmoria {
namespace {

using loopback::ChannelProbe;
using loopback::LoopbackServer;
using loopback::Mailbox;
using loopback::RawPeer;

// A video frame whose sample is `size` bytes of a pattern seeded by `seed`.
MirrorMessage videoMessage(std::size_t size, std::uint8_t seed, bool keyFrame = false) {
  MirrorVideoFrame frame;
  frame.isKeyFrame = keyFrame;
  // Only key frames carry parameter sets; the seed in each ties them to their frame.
  if (keyFrame)
    frame.parameterSets = {Bytes{0x40, 0x01, seed}, Bytes{0x42, 0x01, seed}, Bytes{0x44, 0x01, seed}};
  frame.sample.resize(size);
  // The product with 31 alone repeats every 256 bytes. Adding i >> 12 shifts the pattern every
  // 4096 bytes, so a block that is lost or moved shows up: with seed 7, byte 0 is 7 and byte 4096
  // is 8.
  for (std::size_t i = 0; i < size; ++i)
    frame.sample[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 12));
  return MirrorMessage::video(std::move(frame));
}

// Joins frames so that one send can carry several of them.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Every case runs over IPv4 and IPv6 loopback.
class MirrorChannelTest : public testing::TestWithParam<std::string> {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may use server_ without
  // checking it.
  void SetUp() override {
    server_ = std::make_unique<LoopbackServer>(loopback::freshValues(), GetParam());
    ASSERT_TRUE(server_->isReady());
  }

  // `configure` gets the channel so that a test can set or wrap its callbacks.
  std::unique_ptr<ChannelProbe> connectClient(
      const std::function<void(MirrorChannel&)>& configure = nullptr) {
    return ChannelProbe::connect(server_->clientValues(), GetParam(), configure);
  }

  // The n-th connection the server accepted, as a channel or a bare peer.
  std::unique_ptr<ChannelProbe> serveChannel(std::size_t index,
                                             const std::function<void(MirrorChannel&)>& configure = nullptr) {
    // When no connection was accepted this gives null, which the tests assert on before using the
    // result.
    auto connection = server_->accepted(index);
    return connection ? ChannelProbe::serve(connection, configure) : nullptr;
  }
  std::unique_ptr<RawPeer> serveRaw(std::size_t index) {
    auto connection = server_->accepted(index);
    return connection ? std::make_unique<RawPeer>(connection) : nullptr;
  }

  // Made anew for each test, so connection indexes start at 0 in each.
  std::unique_ptr<LoopbackServer> server_;
};

// The firstFrame question needs only the length field and the type byte, so it must be asked while
// the rest of the payload is still outstanding; the message itself must wait for the last byte.
TEST_P(MirrorChannelTest, FrameSplitOverThreeReceivesIsDeliveredOnceAfterTheLast) {
  auto asked = std::make_shared<Mailbox<std::pair<std::uint8_t, std::uint32_t>>>();
  auto client = connectClient([asked](MirrorChannel& channel) {
    channel.firstFrame = [asked](std::uint8_t type, std::uint32_t length) {
      asked->add({type, length});
      return true;
    };
  });
  auto peer = serveRaw(0);
  ASSERT_TRUE(peer && peer->waitForReady() && client->waitForReady());

  const MirrorMessage message = videoMessage(3000, 7);
  const Bytes frame = MirrorWire::encode(message);
  // Each send is one TLS record, read by one receive: 4 bytes, then the
  // type byte and part of the payload, then the rest.
  ASSERT_TRUE(peer->send(Bytes(frame.begin(), frame.begin() + 4)));
  ASSERT_TRUE(peer->send(Bytes(frame.begin() + 4, frame.begin() + 1000)));
  ASSERT_TRUE(asked->waitForCount(1));
  // The length field counts the type byte and the payload but not its own four bytes. A video
  // frame has type 1.
  EXPECT_EQ(asked->items().front(),
            std::make_pair(std::uint8_t{1}, static_cast<std::uint32_t>(frame.size() - 4)));
  // The question has been answered, but about 2,000 bytes are still unsent, so nothing may have
  // been delivered.
  EXPECT_EQ(client->messages->size(), 0u);

  ASSERT_TRUE(peer->send(Bytes(frame.begin() + 1000, frame.end())));
  ASSERT_TRUE(client->waitForMessages(1));
  EXPECT_EQ(client->messages->items(), std::vector<MirrorMessage>{message});
  // The later receive that completes the frame must not ask again.
  EXPECT_EQ(asked->size(), 1u);
  EXPECT_FALSE(client->ended());
}

// Data followed at once by a close must not be lost: the message arrives first, then a single end
// without an error.
TEST_P(MirrorChannelTest, FrameBeforeTheEndOfTheStreamIsDeliveredThenTheChannelEnds) {
  auto client = connectClient();
  auto peer = serveRaw(0);
  ASSERT_TRUE(peer && peer->waitForReady());
  ASSERT_TRUE(peer->send(MirrorWire::encode(MirrorMessage::control(true))));
  peer->cancel();

  ASSERT_TRUE(client->waitForCancelled());
  EXPECT_EQ(client->messages->items(), std::vector<MirrorMessage>{MirrorMessage::control(true)});
  EXPECT_TRUE(client->ended());
  // An orderly close by the peer counts as the end of the stream, not as a failed receive.
  EXPECT_FALSE(client->receiveError().has_value());
  EXPECT_EQ(client->end(), MirrorChannelEnd::endOfStream());
  EXPECT_EQ(client->ends->items(), std::vector{MirrorChannelEnd::endOfStream()});
}

// A receive is judged as a whole: the two good frames ahead of the bad one must not be delivered
// either. A length of zero is malformed because the length includes the type byte and so is at
// least 1.
TEST_P(MirrorChannelTest, MalformedFrameEndsTheChannelWithNothingDelivered) {
  auto client = connectClient();
  auto peer = serveRaw(0);
  ASSERT_TRUE(peer && peer->waitForReady());
  // Two good frames and a zero length field, all in one record.
  ASSERT_TRUE(peer->send(concat({MirrorWire::encode(MirrorMessage::control(true)),
                                 MirrorWire::encode(MirrorMessage::takeControl()), Bytes{0, 0, 0, 0}})));

  ASSERT_TRUE(client->waitForCancelled());
  EXPECT_TRUE(client->ended());
  EXPECT_FALSE(client->receiveError().has_value());
  // Would be 2 if frames were handed over as they were parsed, before the rest of the receive was
  // checked.
  EXPECT_EQ(client->messages->size(), 0u);
  EXPECT_EQ(client->ends->items(), std::vector{MirrorChannelEnd::malformedFrame()});
}

// A false answer from firstFrame ends the channel before anything reaches onMessage, including the
// frame asked about.
TEST_P(MirrorChannelTest, RefusedFirstFrameEndsTheChannelWithNothingDelivered) {
  auto asked = std::make_shared<Mailbox<std::pair<std::uint8_t, std::uint32_t>>>();
  auto client = connectClient();
  auto server = serveChannel(0, [asked](MirrorChannel& channel) {
    channel.firstFrame = [asked](std::uint8_t type, std::uint32_t length) {
      asked->add({type, length});
      return false;
    };
  });
  ASSERT_TRUE(server && client->waitForReady());
  client->channel->send(MirrorMessage::keyFrameRequest());
  client->channel->send(MirrorMessage::takeControl());

  ASSERT_TRUE(server->waitForCancelled());
  // Type 5 with length 1 is the key frame request, which has no payload. The takeControl sent
  // after it must not be asked about.
  EXPECT_EQ(asked->items(), (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{5, 1}}));
  EXPECT_TRUE(server->ended());
  EXPECT_FALSE(server->receiveError().has_value());
  EXPECT_EQ(server->messages->size(), 0u);
  EXPECT_EQ(server->ends->items(), std::vector{MirrorChannelEnd::firstFrameRefused()});
  // The client sees its peer go.
  ASSERT_TRUE(client->waitForCancelled());
  EXPECT_TRUE(client->ended());
}

// The bare peer compares raw bytes, so the order and the framing are checked without relying on
// the receiving side's parser.
TEST_P(MirrorChannelTest, ThreeSendsPutThreeWholeFramesOnTheWireInOrder) {
  auto client = connectClient();
  auto peer = serveRaw(0);
  ASSERT_TRUE(peer && client->waitForReady());

  // The 70,000-byte sample exceeds the 16,384 bytes a TLS record can hold, so the small frame
  // behind it could slip in between records if sends were not kept whole.
  const std::vector<MirrorMessage> messages = {MirrorMessage::control(true), videoMessage(70'000, 3),
                                               MirrorMessage::keyFrameRequest()};
  auto completions = std::make_shared<Mailbox<std::pair<int, bool>>>();
  for (int i = 0; i < 3; ++i) {
    client->channel->send(messages[static_cast<std::size_t>(i)],
                          [completions, i](const Result<void, platform::NetError>& result) {
                            // Records the send's index and whether it failed; three false values
                            // in index order mean that all succeeded and completed in turn.
                            completions->add({i, !result.ok()});
                          });
  }
  const Bytes expected = concat(
      {MirrorWire::encode(messages[0]), MirrorWire::encode(messages[1]), MirrorWire::encode(messages[2])});
  ASSERT_TRUE(peer->waitForBytes(expected.size()));
  EXPECT_EQ(peer->received(), expected);
  ASSERT_TRUE(completions->waitForCount(3));
  EXPECT_EQ(completions->items(), (std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, false}}));
}

// Two threads call send on one channel without a lock of their own. Frames of the two may
// alternate in any way, but each must stay whole and keep its own thread's order.
TEST_P(MirrorChannelTest, SendsFromTwoThreadsArriveAsWholeFramesInEachThreadsOrder) {
  auto client = connectClient();
  auto server = serveChannel(0);
  ASSERT_TRUE(server && client->waitForReady() && server->waitForReady());

  // Must stay at 256 or below, because the index travels in one sample byte.
  constexpr int perThread = 150;
  // Sizes from tiny to several TLS records, so writes of both threads interleave.
  auto sizeOf = [](int thread, int index) {
    // Gives sizes from 1 to 90,000 that the receiving side can work out again: thread 1 starts
    // with 14,730 bytes and thread 2 with 29,459.
    return static_cast<std::size_t>(1 + (index * 7919 + thread * 104729) % 90'000);
  };
  auto sendAll = [&](int thread) {
    for (int index = 0; index < perThread; ++index) {
      MirrorMessage message = videoMessage(sizeOf(thread, index), static_cast<std::uint8_t>(index));
      auto& sample = std::get<MirrorMessage::Video>(message.value).frame.sample;
      if (sample.size() >= 2) {
        // The first two sample bytes name the sending thread and its message index, overwriting
        // the pattern there.
        sample[0] = static_cast<std::uint8_t>(thread);
        sample[1] = static_cast<std::uint8_t>(index);
      }
      client->channel->send(message);
    }
  };
  std::thread first(sendAll, 1), second(sendAll, 2);
  first.join();
  second.join();

  ASSERT_TRUE(server->waitForMessages(2UL * perThread));
  // The index expected next from each thread. Threads are numbered 1 and 2, so slot 0 goes unused.
  int next[3] = {0, 0, 0};
  for (const MirrorMessage& message : server->messages->items()) {
    const auto* video = std::get_if<MirrorMessage::Video>(&message.value);
    ASSERT_NE(video, nullptr);
    const Bytes& sample = video->frame.sample;
    if (sample.size() < 2) continue;  // too short to carry its origin; still a whole frame
    const int thread = sample[0];
    ASSERT_TRUE(thread == 1 || thread == 2);
    // The position comes from counting arrivals, not from the message, so a lost, repeated or
    // swapped frame fails the next check.
    const int index = next[thread]++;
    EXPECT_EQ(sample[1], static_cast<std::uint8_t>(index));
    // Rebuilds the whole message from thread and index, so that every byte is compared and not
    // just the two markers.
    MirrorMessage expected = videoMessage(sizeOf(thread, index), static_cast<std::uint8_t>(index));
    auto& expectedSample = std::get<MirrorMessage::Video>(expected.value).frame.sample;
    expectedSample[0] = static_cast<std::uint8_t>(thread);
    expectedSample[1] = static_cast<std::uint8_t>(index);
    ASSERT_EQ(message, expected) << "thread " << thread << " message " << index;
  }
  EXPECT_FALSE(server->ended());
}

// The sample is 6,291,579 bytes, which takes many TLS records and receives to arrive.
TEST_P(MirrorChannelTest, MultiMegabyteVideoFrameArrivesWhole) {
  auto client = connectClient();
  auto server = serveChannel(0);
  ASSERT_TRUE(server && client->waitForReady());

  const MirrorMessage big = videoMessage(6 * 1024 * 1024 + 123, 9, true);
  client->channel->send(big);
  // A small message behind the big one shows that the receiver finds the next frame boundary
  // again.
  client->channel->send(MirrorMessage::frameAck());
  ASSERT_TRUE(server->waitForMessages(2));
  const auto received = server->messages->items();
  // With EXPECT_TRUE a mismatch does not print both multi-megabyte messages, as EXPECT_EQ would
  // try to.
  EXPECT_TRUE(received[0] == big);
  EXPECT_EQ(received[1], MirrorMessage::frameAck());
}

// The channel has to look up onMessage again for each message, even among frames that came in
// together; a handler copied once per receive would get both.
TEST_P(MirrorChannelTest, HandlerReplacedInsideTheCallbackGetsTheNextMessageOfTheSameReceive) {
  auto first = std::make_shared<Mailbox<MirrorMessage>>();
  auto second = std::make_shared<Mailbox<MirrorMessage>>();
  auto client = connectClient([first, second](MirrorChannel& channel) {
    channel.onMessage = [first, second, &channel](MirrorMessage message) {
      first->add(std::move(message));
      // Assigning here may destroy the closure that is running, so it comes last and nothing
      // captured is used after it.
      channel.onMessage = [second](MirrorMessage next) { second->add(std::move(next)); };
    };
  });
  auto peer = serveRaw(0);
  ASSERT_TRUE(peer && peer->waitForReady());
  // One send puts both frames into the same receive, which is the case under test.
  ASSERT_TRUE(peer->send(concat({MirrorWire::encode(MirrorMessage::control(true)),
                                 MirrorWire::encode(MirrorMessage::control(false))})));

  ASSERT_TRUE(second->waitForCount(1));
  EXPECT_EQ(first->items(), std::vector<MirrorMessage>{MirrorMessage::control(true)});
  EXPECT_EQ(second->items(), std::vector<MirrorMessage>{MirrorMessage::control(false)});
}

// The same closing looks different from each side: the owner who cancels gets a cancelled error,
// while the peer gets a plain end of stream.
TEST_P(MirrorChannelTest, CancelEndsBothEndsAndKeepsTheReceiveError) {
  auto client = connectClient();
  auto server = serveChannel(0);
  ASSERT_TRUE(server && client->waitForReady() && server->waitForReady());

  client->channel->cancel();
  ASSERT_TRUE(client->waitForCancelled());
  ASSERT_TRUE(server->waitForCancelled());
  // The owner's cancel fails the pending receive; the peer sees the stream end.
  EXPECT_TRUE(client->ended());
  ASSERT_TRUE(client->receiveError().has_value());
  EXPECT_EQ(client->receiveError()->kind, platform::NetError::Kind::cancelled);
  EXPECT_TRUE(server->ended());
  EXPECT_FALSE(server->receiveError().has_value());
  // Told apart by their end: the owner's cancel, and the peer's close.
  ASSERT_TRUE(client->ends->waitForCount(1));  // reported right after the cancelled state
  EXPECT_EQ(client->ends->items(), std::vector{MirrorChannelEnd::cancelled()});
  EXPECT_EQ(server->ends->items(), std::vector{MirrorChannelEnd::endOfStream()});
}

TEST_P(MirrorChannelTest, AFailedConnectionEndsTheChannelWithItsError) {
  // The client's key differs from the server's: the handshake fails.
  MirrorSessionValues wrong = server_->clientValues();
  wrong.key = platform::SecretBytes(Bytes(32, 0x5A));
  auto client = ChannelProbe::connect(wrong, GetParam());
  RawPeer declined(server_->accepted(0));
  ASSERT_TRUE(client->ends->waitForCount(1));
  const MirrorChannelEnd end = client->ends->items().front();
  // error() gives a pointer that may be null, so this must stop the test before the next line
  // dereferences it.
  ASSERT_NE(end.error(), nullptr);
  EXPECT_EQ(end.error()->kind, platform::NetError::Kind::tls);
  // The end that was reported and the one the channel keeps must agree.
  EXPECT_EQ(client->end(), end);
  EXPECT_EQ(client->messages->size(), 0u);
}

// The connection's pending callbacks must not own the channel. If they did, dropping the last
// outside reference would leave it alive and still delivering.
TEST_P(MirrorChannelTest, ReleasedChannelIsNotKeptAliveByItsConnection) {
  auto delivered = std::make_shared<Mailbox<MirrorMessage>>();
  auto states = std::make_shared<Mailbox<platform::NetConnectionState>>();
  auto queue = platform::DispatchQueue::create("test.client");
  // Created here instead of through ChannelProbe, so that the test itself decides when the channel
  // is let go.
  auto channel = MirrorChannel::create(server_->clientValues(), GetParam(), queue);
  channel->onMessage = [delivered](MirrorMessage message) { delivered->add(std::move(message)); };
  channel->onState = [states](const platform::NetConnectionState& state) { states->add(state); };
  channel->start();
  auto peer = serveRaw(0);
  ASSERT_TRUE(peer && peer->waitForReady());
  // Checks for an empty list first, since back() on one is undefined.
  ASSERT_TRUE(states->waitFor([](const auto& all) { return !all.empty() && all.back().isReady(); }));

  // Held separately so that the connection outlives the channel and can still receive the message
  // sent below.
  auto connection = channel->connection();
  std::weak_ptr<MirrorChannel> weak = channel;
  queue->sync([&] { channel.reset(); });  // dropped on its queue, between two completions
  EXPECT_TRUE(weak.expired());

  ASSERT_TRUE(peer->send(MirrorWire::encode(MirrorMessage::control(true))));
  // On a serial queue an empty block waits for the work queued before it, so a delivery already
  // under way would be counted by the next line.
  queue->sync([] {});
  EXPECT_EQ(delivered->size(), 0u);
  connection->cancel();
  connection.reset();
  loopback::releaseWhenIdle(queue);
}

// A binding identifies one connection: both ends must read the same 32 bytes, and a second
// connection with the same session values must give others.
TEST_P(MirrorChannelTest, BindingsAreEqualAtBothEndsAndDifferAcrossConnections) {
  // Each server reads its binding on its own queue when ready, as a pairing owner does.
  using Bindings = Mailbox<std::optional<Bytes>>;
  auto readOnReady = [](const std::shared_ptr<Bindings>& bindings) {
    return [bindings](MirrorChannel& channel) {
      // Keeps the probe's own handler and calls it after the binding is recorded. Without that
      // call the probe would no longer learn of state changes, and its waits would fail.
      auto probeState = channel.onState;
      channel.onState = [bindings, probeState, &channel](const platform::NetConnectionState& state) {
        if (state.isReady()) bindings->add(channel.channelBinding());
        probeState(state);
      };
    };
  };
  auto serverBindings1 = std::make_shared<Bindings>();
  auto serverBindings2 = std::make_shared<Bindings>();
  auto client1 = connectClient();
  auto server1 = serveChannel(0, readOnReady(serverBindings1));  // accepted before client2 exists
  auto client2 = connectClient();
  auto server2 = serveChannel(1, readOnReady(serverBindings2));
  ASSERT_TRUE(server1 && server2);
  ASSERT_TRUE(client1->waitForReady() && client2->waitForReady());
  ASSERT_TRUE(serverBindings1->waitForCount(1) && serverBindings2->waitForCount(1));

  const auto binding1 = client1->channelBinding();
  const auto binding2 = client2->channelBinding();
  // Both values are optional and are dereferenced below.
  ASSERT_TRUE(binding1 && binding2);
  EXPECT_EQ(binding1->size(), 32u);
  EXPECT_EQ(binding2->size(), 32u);
  EXPECT_EQ(serverBindings1->items().front(), binding1);
  EXPECT_EQ(serverBindings2->items().front(), binding2);
  // Read again after the ready callback, the binding must not have changed.
  EXPECT_EQ(server1->channelBinding(), binding1);
  EXPECT_NE(*binding1, *binding2);
}

// The channel is created but never started, so there is no handshake to take a binding from; the
// answer is an empty optional.
TEST_P(MirrorChannelTest, NoBindingBeforeTheConnectionIsReady) {
  auto queue = platform::DispatchQueue::create("test.client");
  auto idle = MirrorChannel::create(server_->clientValues(), GetParam(), queue);
  EXPECT_FALSE(idle->channelBinding().has_value());
}

INSTANTIATE_TEST_SUITE_P(Loopback, MirrorChannelTest, testing::Values("127.0.0.1", "::1"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the addresses themselves cannot serve.
                           return info.param == "::1" ? std::string("IPv6") : std::string("IPv4");
                         });

}  // namespace
}  // namespace velmoria
