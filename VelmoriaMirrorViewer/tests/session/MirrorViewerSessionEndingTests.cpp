// How a session ends: stop, the host ending the connection, requestClose and
// unpair, against a stand-in host over loopback TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "VelmoriaMirror/tests/transport/support/SilentServer.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/session/support/MessageChecks.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/TestStreams.h"
#include "VelmoriaMirrorViewer/tests/support/QueueHold.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using sessiontest::kindsOf;
using sessiontest::SessionProbe;
using sessiontest::smallStream;
using sessiontest::StandInHost;
using State = MirrorViewerSession::State;
using Strings = std::vector<std::string>;
using viewertest::QueueHold;
using viewertest::Recorder;

MirrorViewerSession::ValuesRoute watching(const StandInHost& host) {
  return {host.invitation(), MirrorQuality::standard, std::nullopt};
}

// A session attached to `host` as its connection 0.
void attach(SessionProbe& probe, StandInHost& host) {
  probe.start();
  ASSERT_TRUE(host.connection(0).received.waitForCount(2));
  ASSERT_TRUE(probe.events.waitForCount(1));
}

// Whether requestClose stopped the session.
bool requestClose(SessionProbe& probe) {
  Recorder<bool> answers;
  probe.session->requestClose(answers.adder());
  EXPECT_TRUE(answers.waitForCount(1));
  return answers.size() == 1 && answers.items().front();
}

TEST(MirrorViewerSessionEndingTests, NothingArrivesAfterStop) {
  StandInHost host;
  auto decodeQueue = platform::DispatchQueue::create("mirror.viewer.decode");
  SessionProbe probe(watching(host), [&](MirrorViewerSession::Parameters& parameters) {
    parameters.settings.decoder.decodeQueue = decodeQueue;
  });
  attach(probe, host);
  host.clipboard().setAnswers(false);
  host.send(0, MirrorMessage::control(true));
  host.send(0, MirrorMessage::clipboard(MirrorClipboardMessage::capability(true)));
  ASSERT_TRUE(probe.capabilities.waitForCount(1));
  probe.session->clipboard()->setAllowsInput(true);

  // A frame whose picture is still being decoded, and a pull waiting for the host.
  Recorder<ViewerClipboardSession::Outcome> outcomes;
  probe.session->clipboard()->exchange(std::nullopt, [&outcomes](ViewerClipboardSession::Outcome outcome) {
    outcomes.add(std::move(outcome));
  });
  {
    QueueHold decoding(*decodeQueue);
    host.send(0, MirrorMessage::video(smallStream().frames[0]));
    ASSERT_TRUE(probe.events.waitFor(
        [](const Strings& events) { return sessiontest::contains(events, "content 320x240"); }));
    ASSERT_TRUE(host.connection(0).received.waitFor(
        [](const std::vector<MirrorMessage>& all) { return sessiontest::countOf(all, "clipboard") == 1; }));
    probe.session->stop();
    ASSERT_TRUE(host.connection(0).ended.waitForCount(1));
    EXPECT_EQ(probe.state(), State::stopped);
  }
  viewertest::drain({decodeQueue.get(), probe.queue.get(), probe.clipboardQueue.get()});

  ASSERT_TRUE(outcomes.waitForCount(1));
  EXPECT_EQ(outcomes.items().front().error(), MirrorViewerClipboardError::disconnected);
  EXPECT_EQ(probe.sink->shown().size(), 0u);
  // The frame decoded after the stop is not acknowledged.
  EXPECT_EQ(sessiontest::countOf(host.connection(0).received.items(), "ack"), 0u);
  // The stop itself reports nothing, and a second stop does nothing either.
  probe.session->stop();
  probe.settle();
  EXPECT_EQ(probe.events.items(), (Strings{"connected true", "control true", "content 320x240"}));
}

TEST(MirrorViewerSessionEndingTests, HostEndingTheConnectionEndsTheSessionOnce) {
  struct Case {
    const char* name;
    std::function<void(StandInHost&)> end;
  };
  const Case cases[] = {
      {"host closes", [](StandInHost& host) { host.close(0); }},
      // An introduction frame longer than an introduction may be.
      {"malformed frame",
       [](StandInHost& host) {
         host.sendBytes(0, Bytes{0, 0, 1, 0x2c, 5});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host;
    SessionProbe probe(watching(host));
    attach(probe, host);
    c.end(host);
    ASSERT_TRUE(probe.events.waitForCount(2));
    EXPECT_EQ(probe.events.items(), (Strings{"connected true", "ended (stopped)"}));

    // Already over: nothing left to stop, nothing more to report.
    EXPECT_FALSE(requestClose(probe));
    probe.session->stop();
    probe.settle();
    EXPECT_EQ(probe.events.size(), 2u);
  }
}

// A host that does not keep a pairing ends the connection before its stored
// message: the session tells so just before it reports the end. An end
// after the pair was stored, or where nothing was accepted, does not.
TEST(MirrorViewerSessionEndingTests, AnEndBeforeTheHostStoredTheAcceptedPairSaysItWasNotStored) {
  struct Case {
    const char* name;
    sessiontest::HostBehaviour behaviour;
    std::optional<MirrorDeviceKind> pairing;
    // What reached the host before it ends the connection.
    Strings sent;
    Strings events;
  };
  sessiontest::HostBehaviour keepsNoPair;
  keepsNoPair.storesPairs = false;
  sessiontest::HostBehaviour offersNoPairing;
  offersNoPairing.offersPairing = false;
  const Case cases[] = {
      {"accepted, not stored",
       keepsNoPair,
       MirrorDeviceKind::mac,
       {"introduction", "subscribe", "accept"},
       {"connected true", "pairing not stored (stopped)", "ended (stopped)"}},
      {"accepted and stored",
       {},
       MirrorDeviceKind::mac,
       {"introduction", "subscribe", "accept"},
       {"connected true", "paired", "ended (stopped)"}},
      {"never offered",
       offersNoPairing,
       MirrorDeviceKind::mac,
       {"introduction", "subscribe"},
       {"connected true", "ended (stopped)"}},
      {"only watching",
       {},
       std::nullopt,
       {"keyFrameRequest", "subscribe"},
       {"connected true", "ended (stopped)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandInHost host(c.behaviour);
    SessionProbe probe(
        MirrorViewerSession::ValuesRoute{host.invitation(), MirrorQuality::standard, c.pairing});
    probe.start();
    auto& received = host.connection(0).received;
    ASSERT_TRUE(received.waitForCount(c.sent.size()));
    EXPECT_EQ(kindsOf(received.items()), c.sent);
    // Everything but the reports of the end, which name the stopped state.
    const auto whileAttached = static_cast<std::size_t>(
        std::count_if(c.events.begin(), c.events.end(),
                      [](const std::string& event) { return !event.ends_with("(stopped)"); }));
    ASSERT_TRUE(probe.events.waitForCount(whileAttached));
    host.close(0);
    ASSERT_TRUE(probe.events.waitForCount(c.events.size()));
    probe.settle();
    EXPECT_EQ(probe.events.items(), c.events);
  }
}

TEST(MirrorViewerSessionEndingTests, RequestCloseStopsARoutingOrLiveSessionSilently) {
  {
    SCOPED_TRACE("routing");
    // Accepts TCP and never answers the TLS handshake: the race waits.
    loopback::SilentServer silent("127.0.0.1", 0);
    ASSERT_TRUE(silent.isListening());
    StandInHost host;
    auto values = host.invitation();
    values.port = silent.port();
    SessionProbe probe(MirrorViewerSession::ValuesRoute{values, MirrorQuality::standard, std::nullopt});
    probe.start();
    ASSERT_TRUE(silent.waitForAccepted(1));
    EXPECT_EQ(probe.state(), State::routing);
    // Nothing to send on yet.
    probe.session->requestVolume(MirrorVolumeAction::mute, 1);
    probe.session->sendInput(MirrorInputEvent::pointer(0.5, 0.5));

    EXPECT_TRUE(requestClose(probe));
    EXPECT_TRUE(silent.waitForClosed(1));
    EXPECT_EQ(probe.state(), State::stopped);
    EXPECT_FALSE(requestClose(probe));
    EXPECT_EQ(probe.events.size(), 0u);
  }
  {
    SCOPED_TRACE("live");
    StandInHost host;
    SessionProbe probe(watching(host));
    attach(probe, host);
    EXPECT_TRUE(requestClose(probe));
    ASSERT_TRUE(host.connection(0).ended.waitForCount(1));
    probe.settle();
    EXPECT_EQ(probe.state(), State::stopped);
    EXPECT_EQ(probe.events.items(), Strings{"connected true"});
  }
}

TEST(MirrorViewerSessionEndingTests, UnpairTellsOnlyAHostThatKnowsThePair) {
  sessiontest::HostBehaviour behaviour;
  StandInHost host(behaviour);
  {
    SCOPED_TRACE("not proven");
    SessionProbe probe(watching(host));
    attach(probe, host);
    probe.session->unpair();
    ASSERT_TRUE(host.connection(0).ended.waitForCount(1));
    probe.settle();
    EXPECT_EQ(probe.state(), State::stopped);
    EXPECT_EQ(kindsOf(host.connection(0).received.items()), (Strings{"keyFrameRequest", "subscribe"}));
    EXPECT_EQ(probe.deadlines.setCount(), 0u);
  }
  {
    SCOPED_TRACE("proven by the handshake, then let go at once");
    SessionProbe probe(
        MirrorViewerSession::ValuesRoute{host.invitation(), MirrorQuality::standard, MirrorDeviceKind::mac});
    probe.start();
    ASSERT_TRUE(probe.paired.waitForCount(1));
    // The owner forgets the pair and drops the session in the same breath.
    probe.session->unpair();
    probe.session.reset();
    auto& connection = host.connection(1);
    ASSERT_TRUE(connection.ended.waitForCount(1));
    EXPECT_EQ(kindsOf(connection.received.items()),
              (Strings{"introduction", "subscribe", "accept", "unpair"}));
    // Stopped once the message was out; the limit was not needed.
    EXPECT_TRUE(probe.deadlines.pending().empty());
    EXPECT_EQ(probe.events.items(), (Strings{"connected true", "paired"}));
  }
}

TEST(MirrorViewerSessionEndingTests, UnpairToAPeerThatStoppedReadingEndsAtTheLimit) {
  StandInHost host;
  SessionProbe probe(
      MirrorViewerSession::ValuesRoute{host.invitation(), MirrorQuality::standard, MirrorDeviceKind::mac});
  probe.start();
  ASSERT_TRUE(probe.paired.waitForCount(1));

  {
    // The host reads nothing more, so its receive window and the viewer's
    // send buffer fill up: far more than both can take goes out first.
    QueueHold silent(host.queue());
    const std::string text(60'000, 'x');
    for (int i = 0; i < 400; ++i) probe.session->sendInput(MirrorInputEvent::text(text));
    probe.session->unpair();
    probe.settle();
    EXPECT_EQ(probe.deadlines.pending(), std::vector<MirrorViewerSession::Seconds>{sessiontest::unpairLimit});
    EXPECT_EQ(probe.state(), State::attached) << "the unpair message cannot have been written";

    EXPECT_EQ(probe.deadlines.pass(sessiontest::unpairLimit), 1);
    probe.settle();
    probe.settle();
    EXPECT_EQ(probe.state(), State::stopped);
  }
  ASSERT_TRUE(host.connection(0).ended.waitForCount(1));
  EXPECT_EQ(probe.events.items(), (Strings{"connected true", "paired"}));
}

}  // namespace
}  // namespace velmoria
