// The pairing handshake with a real host session and the pair route back to
// it: the pair the host stored carries the viewer to a host session that
// takes the connection over, unpair reaches the host, and a busy host or
// one that forgot the pair ends the dial in its order.
#include <gtest/gtest.h>

#include <chrono>

#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"
#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using livetest::LiveHost;
using livetest::TestPairListener;
using sessiontest::SessionProbe;
using viewertest::Recorder;
using SessionState = MirrorViewerSession::State;
using Strings = std::vector<std::string>;

const Bytes pairedHostMac(16, 0xA5);

MirrorViewerSession::PairRoute pairRoute(MirrorDevicePair pair) {
  MirrorViewerSession::PairRoute route;
  route.pair = std::move(pair);
  return route;
}

class MirrorViewerSessionLiveHostPairTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(320, 240, "pairing with a real host")) return;
    painter_ = std::make_unique<hosttest::ScreenPainter>(xvfb_->display(), 0, 0, 320, 240);
    ASSERT_TRUE(painter_->ready());
    painter_->fillAll({30, 40, 220});
  }

  std::unique_ptr<hosttest::ScreenPainter> painter_;
};

TEST_F(MirrorViewerSessionLiveHostPairTest, PairsWithTheHostAndComesBackByThePair) {
  TestPairListener listener;
  Recorder<MirrorPairedDevice> stored;
  MirrorDevicePair pair;
  {
    // A host opened to add a device stores the pair and tells the viewer
    // where its pair listener is.
    LiveHost host(xvfb_->display(), std::nullopt, MirrorHostSession::Pairing{pairedHostMac, 60s});
    host.onPairAccepted([&](MirrorPairedDevice device, const MirrorHostSession::PairStoredReply& reply) {
      listener.listenFor({device});
      stored.add(std::move(device));
      reply(listener.addresses());
    });
    const auto values = host.start();
    ASSERT_TRUE(values);
    SessionProbe pairing(
        MirrorViewerSession::ValuesRoute{*values, MirrorQuality::standard, MirrorDeviceKind::mac});
    pairing.start();
    ASSERT_TRUE(pairing.paired.waitForCount(1));
    ASSERT_TRUE(pairing.sink->shown().waitForCount(1));
    pair = pairing.paired.items().front();
    ASSERT_EQ(stored.size(), 1u);
    const MirrorPairedDevice device = stored.items().front();
    EXPECT_EQ(pair.id, device.id);
    EXPECT_TRUE(std::ranges::equal(pair.key.reveal(), device.key.reveal())) << "both ends derived one key";
    EXPECT_EQ(pair.mac, pairedHostMac);
    EXPECT_EQ(pair.addresses, listener.addresses());
    EXPECT_EQ(device.form, std::optional(MirrorMacForm::iMac)) << "the viewer's form byte";
    EXPECT_EQ(device.name, std::optional<std::string>("Viewer"));
    EXPECT_EQ(pairing.events.items().front(), "connected true");
    EXPECT_TRUE(sessiontest::contains(pairing.events.items(), "form 3")) << "the host's own form";
    // Proven: the grace has nothing to report.
    pairing.deadlines.passAll();
    pairing.settle();
    EXPECT_FALSE(sessiontest::contains(pairing.events.items(), "pairing missed"));
  }

  // A host session takes over the connection the pair listener verified.
  {
    LiveHost host(xvfb_->display());
    Recorder<Bytes> unpaired;
    host.onUnpair(unpaired.adder());
    listener.answer(TestPairListener::Answer::handOver, host.session);
    SessionProbe probe(pairRoute(pair));
    probe.start();
    ASSERT_TRUE(probe.sink->shown().waitForCount(1));
    ASSERT_TRUE(listener.adopted.waitForCount(1));
    EXPECT_TRUE(listener.adopted.items().front());
    const Strings events = probe.events.items();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ((Strings{events[0], events[1]}), (Strings{"addresses", "connected true"}));
    EXPECT_TRUE(sessiontest::contains(events, "content 320x240"));
    EXPECT_EQ(probe.addresses.items().front(), listener.addresses());

    // A proven session tells the host to forget the pair before it stops.
    probe.session->unpair();
    ASSERT_TRUE(unpaired.waitForCount(1));
    EXPECT_EQ(unpaired.items().front(), pair.id);
    EXPECT_TRUE(host.waitForEnded());
    EXPECT_EQ(probe.state(), SessionState::stopped);
  }

  struct Case {
    const char* name;
    std::function<void()> host;
    Strings events;
  };
  const Case cases[] = {
      // Stopped first, then told.
      {"busy", [&] { listener.answer(TestPairListener::Answer::busy); }, {"busy (stopped)"}},
      {"forgotten", [&] { listener.listenFor({}); }, {"forgotten (stopped)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.host();
    auto route = pairRoute(pair);
    route.pair.addresses = listener.addresses();
    SessionProbe probe(route);
    probe.start();
    ASSERT_TRUE(probe.events.waitForCount(1));
    probe.settle();
    EXPECT_EQ(probe.events.items(), c.events);
    EXPECT_EQ(probe.state(), SessionState::stopped);
  }
}

}  // namespace
}  // namespace velmoria
