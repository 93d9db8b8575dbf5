// The clipboard session carried by a viewer session over loopback TLS: its
// messages travel inside frame acknowledgements both ways, the host's
// announcements reach the owner, and control taken away revokes it first.
#include <gtest/gtest.h>

#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"
#include "VelmoriaMirrorViewer/tests/support/TestPng.h"

namespace velmoria {
namespace {

using Capability = ViewerClipboardSession::HostCapability;
using Error = MirrorViewerClipboardError;
using Outcome = ViewerClipboardSession::Outcome;
using sessiontest::SessionProbe;
using sessiontest::StandInHost;
using viewertest::Recorder;

// A session attached to a stand-in host that granted it control and clipboard service.
struct Granted {
  explicit Granted(const std::function<void(MirrorViewerSession::Parameters&)>& adjust = nullptr)
      : probe(MirrorViewerSession::ValuesRoute{host.invitation(), MirrorQuality::standard, std::nullopt},
              adjust) {}

  void grant() {
    probe.start();
    EXPECT_TRUE(host.connection(0).received.waitForCount(2));
    host.send(0, MirrorMessage::control(true));
    host.send(0, MirrorMessage::clipboard(MirrorClipboardMessage::capability(true)));
    probe.session->clipboard()->setAllowsInput(true);
    EXPECT_TRUE(probe.capabilities.waitForCount(1));
  }

  Outcome exchange(std::optional<MirrorClipboardValue> value) {
    Recorder<Outcome> outcomes;
    probe.session->clipboard()->exchange(std::move(value), outcomes.adder());
    EXPECT_TRUE(outcomes.waitForCount(1));
    return outcomes.size() == 1 ? outcomes.items().front() : Outcome::failure(Error::disconnected);
  }

  StandInHost host;
  SessionProbe probe;
};

TEST(MirrorViewerSessionClipboardTests, PushesAndPullsThroughTheChannel) {
  Granted granted;
  granted.grant();
  EXPECT_EQ(granted.probe.capabilities.items(), std::vector{Capability::available});

  ASSERT_TRUE(granted.exchange(MirrorClipboardValue::text("from the viewer")).ok());
  EXPECT_EQ(granted.host.clipboard().written.items(),
            std::vector{MirrorClipboardValue::text("from the viewer")});

  // Two chunks and a bit each way.
  const auto image = MirrorClipboardValue::png(viewertest::noisePng(110, 110));
  ASSERT_TRUE(granted.exchange(image).ok());
  EXPECT_EQ(granted.host.clipboard().written.items().back(), image);
  granted.host.clipboard().serve(image);
  const Outcome pulled = granted.exchange(std::nullopt);
  ASSERT_TRUE(pulled.ok());
  EXPECT_EQ(pulled.value(), std::optional(image));
}

TEST(MirrorViewerSessionClipboardTests, ControlTakenAwayRevokesTheClipboardBeforeTheOwnerHears) {
  // The owner tries a pull the moment it hears that control is gone: the
  // clipboard must already be revoked, so that nothing reaches the host.
  Recorder<Outcome> outcomes;
  // The session calls its callbacks itself, so it is alive while this runs;
  // the cell is filled once it is made, before it starts.
  const auto reporter = std::make_shared<MirrorViewerSession*>(nullptr);
  Granted granted([&outcomes, reporter](MirrorViewerSession::Parameters& parameters) {
    parameters.callbacks.onControl = [events = parameters.callbacks.onControl, outcomes = outcomes.adder(),
                                      reporter](bool controls) {
      events(controls);
      if (!controls) (*reporter)->clipboard()->exchange(std::nullopt, outcomes);
    };
  });
  auto& probe = granted.probe;
  *reporter = probe.session.get();
  granted.grant();
  granted.host.send(0, MirrorMessage::control(false));
  ASSERT_TRUE(outcomes.waitForCount(1));
  EXPECT_EQ(outcomes.items().front().error(), Error::unavailable);
  // Sent after anything the pull could have sent: once it is in, nothing else came.
  probe.session->takeControl();
  ASSERT_TRUE(granted.host.connection(0).received.waitFor([](const std::vector<MirrorMessage>& all) {
    return !all.empty() && all.back() == MirrorMessage::takeControl();
  }));
  EXPECT_EQ(granted.host.clipboard().received.size(), 0u);
  // Taken away by control, not withdrawn by the host: nothing to tell.
  EXPECT_EQ(probe.capabilities.items(), std::vector{Capability::available});

  // Given back: the host's next announcement makes it available again.
  granted.host.send(0, MirrorMessage::control(true));
  granted.host.send(0, MirrorMessage::clipboard(MirrorClipboardMessage::capability(true)));
  ASSERT_TRUE(probe.capabilities.waitForCount(2));
  EXPECT_TRUE(granted.exchange(MirrorClipboardValue::text("again")).ok());
}

TEST(MirrorViewerSessionClipboardTests, HostWithdrawingAndRestoringServiceIsReported) {
  Granted granted;
  granted.grant();
  granted.host.send(0, MirrorMessage::clipboard(MirrorClipboardMessage::capability(false)));
  ASSERT_TRUE(granted.probe.capabilities.waitForCount(2));
  EXPECT_EQ(granted.exchange(MirrorClipboardValue::text("no")).error(), Error::unavailable);

  granted.host.send(0, MirrorMessage::clipboard(MirrorClipboardMessage::capability(true)));
  ASSERT_TRUE(granted.probe.capabilities.waitForCount(3));
  EXPECT_EQ(granted.probe.capabilities.items(),
            (std::vector{Capability::available, Capability::revoked, Capability::available}));
  EXPECT_TRUE(granted.exchange(MirrorClipboardValue::text("yes")).ok());
}

TEST(MirrorViewerSessionClipboardTests, SilentHostTimesOutAndIsToldToDropTheTransfer) {
  Granted granted;
  granted.grant();
  granted.host.clipboard().setAnswers(false);
  Recorder<Outcome> outcomes;
  granted.probe.session->clipboard()->exchange(std::nullopt, outcomes.adder());
  ASSERT_TRUE(granted.host.clipboard().received.waitForCount(1));
  granted.probe.clipboardQueue->sync([] {});
  EXPECT_EQ(granted.probe.clipboardDeadlines.pending(),
            std::vector<ViewerClipboardSession::Seconds>{MirrorClipboardMessage::idleTimeout});

  EXPECT_EQ(granted.probe.clipboardDeadlines.passAll(), 1);
  ASSERT_TRUE(outcomes.waitForCount(1));
  EXPECT_EQ(outcomes.items().front().error(), Error::timedOut);
  ASSERT_TRUE(granted.host.clipboard().received.waitForCount(2));
  EXPECT_EQ(granted.host.clipboard().received.items(),
            (std::vector{MirrorClipboardMessage::request(1),
                         MirrorClipboardMessage::content(1, MirrorClipboardContent::denied())}));
}

}  // namespace
}  // namespace velmoria
