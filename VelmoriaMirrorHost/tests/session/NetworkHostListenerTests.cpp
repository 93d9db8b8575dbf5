// The session listener against real TLS clients over loopback.
#include "VelmoriaMirrorHost/Listener/NetworkHostListener.h"

#include <gtest/gtest.h>

#include <utility>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirrorHost/tests/TestSupport/Collected.h"
#include "VelmoriaMirrorHost/tests/TestSupport/HostSessionRig.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QueueRelease.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

using hosttest::Collected;
using hosttest::MirrorTestViewer;

// Each test starts a listener through listen(), connects a viewer over loopback and reads what the
// handlers recorded. The handlers run while the test's thread waits, so results go through the
// Collected members, and a test waits on one of them before it looks inside. Channels, messages
// and channel states are kept apart, so that a test can tell a connection that was handed over
// from one that also spoke.
class NetworkHostListenerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The listener goes first, so that it has been told to stop before the channels it handed over
    // are cancelled one by one. It is null when a test ended before listen().
    if (listener_) listener_->cancel();
    for (const auto& channel : channels_.take()) channel->cancel();
    listener_.reset();
    // The cancelled reads and accepts end on the queue and let go of their
    // connections, which hold the queue: it goes here, on this thread, with
    // its thread joined before the process's exit cleanup can run.
    hosttest::releaseQueue(std::exchange(queue_, nullptr));
  }

  // Starts a listener for `values` whose channels are collected (started,
  // messages and states recorded), and waits for its first answer.
  platform::NetListenerState listen(const MirrorSessionValues& values) {
    listener_ = NetworkHostListener::create(values);
    EXPECT_FALSE(listener_->port().has_value()) << "no port before the listener is ready";
    // Both handlers are in place before start(), so neither the first state nor an early
    // connection can be missed. The lambda holds adders instead of the fixture.
    listener_->setChannelHandler(
        [channels = channels_.adder(), messages = messages_.adder(),
         states = channelStates_.adder()](const std::shared_ptr<MirrorHostChannel>& channel) {
          // The same order holds for a channel: its handlers come before its start, or its first
          // message or state could be lost. It is recorded last, so a channel found in channels_
          // has already been started.
          channel->setMessageHandler(messages);
          channel->setStateHandler(states);
          channel->start();
          channels(channel);
        });
    listener_->setStateHandler(states_.adder());
    listener_->start(queue_);
    EXPECT_TRUE(states_.waitForCount(1));
    return states_.items().front();
  }

  // Copies the values with the port the listener really got and leaves the rest as it was, since
  // the viewer must share it. The port is read without a check: call this only after listen()
  // returned a ready state.
  MirrorSessionValues bound(MirrorSessionValues values) const {
    values.port = *listener_->port();
    return values;
  }

  // Not const, because TearDown() moves it out to release it.
  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::create("test.listener");
  std::shared_ptr<NetworkHostListener> listener_;
  Collected<platform::NetListenerState> states_;
  Collected<std::shared_ptr<MirrorHostChannel>> channels_;
  Collected<MirrorMessage> messages_;
  Collected<platform::NetConnectionState> channelStates_;
};

TEST_F(NetworkHostListenerTest, PortZeroBindsAFreePortWhereTheViewerWithTheSameValuesIsServed) {
  const MirrorSessionValues values = hosttest::loopbackValues();
  ASSERT_TRUE(listen(values).isReady());
  ASSERT_TRUE(listener_->port().has_value());
  EXPECT_NE(*listener_->port(), 0);

  auto viewer = MirrorTestViewer::connect(bound(values));
  ASSERT_TRUE(viewer->waitForReady());
  ASSERT_TRUE(messages_.waitForCount(1)) << "the introduction arrives on the handed-over channel";
  EXPECT_TRUE(std::holds_alternative<MirrorMessage::Introduction>(messages_.items().front().value));
  ASSERT_EQ(channels_.size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this prefix. The viewer's own port after the colon differs from run to
  // run and is left out.
  EXPECT_EQ(channels_.items().front()->endpointDescription().rfind("127.0.0.1:", 0), 0u);
  // Both ends of one TLS connection derive the same binding, so equal values show that this
  // channel is the other end of this viewer's connection.
  EXPECT_EQ(channels_.items().front()->channelBinding(), viewer->channelBinding());
}

TEST_F(NetworkHostListenerTest, AViewerWithOtherValuesBecomesAChannelThatFailsWithoutAMessage) {
  const MirrorSessionValues values = hosttest::loopbackValues();
  ASSERT_TRUE(listen(values).isReady());
  MirrorSessionValues other = hosttest::loopbackValues();
  // Only the port is shared, so that the connection reaches this listener; the other values come
  // from a second call and have to differ from the first for the handshake to fail.
  other.port = *listener_->port();

  auto viewer = MirrorTestViewer::connect(other);
  ASSERT_TRUE(channels_.waitForCount(1)) << "handed over before its handshake";
  // Other states may be reported before the failure, so the whole record is searched and not just
  // its first entry.
  ASSERT_TRUE(channelStates_.waitFor([](const auto& states) {
    return std::any_of(states.begin(), states.end(), [](const auto& state) { return state.isFailed(); });
  }));
  ASSERT_TRUE(viewer->waitForEnd());
  EXPECT_FALSE(viewer->snapshot().ready);
  // Lets the work already queued finish first; otherwise a message still on its way would go
  // unnoticed by the count of zero.
  hosttest::settle(queue_);
  EXPECT_EQ(messages_.size(), 0u);
}

TEST_F(NetworkHostListenerTest, AConnectionWithNobodyToTakeItIsClosed) {
  const MirrorSessionValues values = hosttest::loopbackValues();
  ASSERT_TRUE(listen(values).isReady());
  // The listener is already running on the queue, so its handler is changed there. sync() returns
  // once that is done, so the viewer that connects next cannot meet the old handler.
  queue_->sync([&] { listener_->setChannelHandler(nullptr); });

  auto viewer = MirrorTestViewer::connect(bound(values));
  ASSERT_TRUE(viewer->waitForEnd()) << "the connection is closed, not left hanging";
  EXPECT_EQ(channels_.size(), 0u);
}

TEST_F(NetworkHostListenerTest, APortInUseFailsOnceStartedAndIsNotRetriedElsewhere) {
  const MirrorSessionValues first = hosttest::loopbackValues();
  ASSERT_TRUE(listen(first).isReady());
  MirrorSessionValues second = hosttest::loopbackValues();
  second.port = *listener_->port();

  // Creating the second listener on a taken port succeeds; the failure arrives as its first state
  // after start().
  auto busy = NetworkHostListener::create(second);
  Collected<platform::NetListenerState> states;
  busy->setStateHandler(states.adder());
  busy->start(queue_);
  ASSERT_TRUE(states.waitForCount(1));
  EXPECT_TRUE(states.items().front().isFailed());
  // A port here would mean that the listener had settled on another one.
  EXPECT_FALSE(busy->port().has_value());
  busy->cancel();
  hosttest::settle(queue_);
}

}  // namespace
}  // namespace velmoria
