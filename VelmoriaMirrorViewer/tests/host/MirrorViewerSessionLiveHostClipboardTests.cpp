// Clipboard sync between a viewer session and a real host session's X
// clipboard on a private server: text and a PNG both ways, the idle
// deadline armed by the viewer's own sends only, a transfer whose revision
// went stale on the way, and the service revoked with control and granted
// again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaMirrorViewer/tests/support/QueueHold.h"
#include "VelmoriaMirrorViewer/tests/support/TestPng.h"
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using livetest::LiveHost;
using sessiontest::SessionProbe;
using viewertest::Recorder;
using Capability = ViewerClipboardSession::HostCapability;
using Error = MirrorViewerClipboardError;
using Outcome = ViewerClipboardSession::Outcome;

class MirrorViewerSessionLiveHostClipboardTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(320, 240, "clipboard with a real host")) return;
    host_ = std::make_unique<LiveHost>(xvfb_->display());
    const auto values = host_->start();
    ASSERT_TRUE(values);
    other_ = platform::Pasteboard::open(xvfb_->display(), platform::Pasteboard::generalName);
    probe_ = std::make_unique<SessionProbe>(
        MirrorViewerSession::ValuesRoute{*values, MirrorQuality::standard, std::nullopt});
    probe_->start();
    // The owner lets the viewer give input; the host announces its service.
    clipboard()->setAllowsInput(true);
    ASSERT_TRUE(probe_->capabilities.waitForCount(1));
    ASSERT_EQ(probe_->capabilities.items().front(), Capability::available);
  }
  void TearDown() override {
    probe_.reset();
    other_.reset();
    host_.reset();
  }

  const std::shared_ptr<ViewerClipboardSession>& clipboard() const { return probe_->session->clipboard(); }

  Outcome exchange(std::optional<MirrorClipboardValue> value) {
    Recorder<Outcome> outcomes;
    clipboard()->exchange(std::move(value), outcomes.adder());
    EXPECT_TRUE(outcomes.waitForCount(1));
    return outcomes.size() == 1 ? outcomes.items().front() : Outcome::failure(Error::disconnected);
  }

  // Another application on the host copies `png`.
  void copyOnTheHost(const Bytes& png) {
    platform::PasteboardItem item;
    item.setData(platform::Pasteboard::pngType, png);
    other_->prepareForNewContents();
    ASSERT_TRUE(other_->writeObjects({item}));
  }

  std::unique_ptr<LiveHost> host_;
  std::shared_ptr<platform::Pasteboard> other_;
  std::unique_ptr<SessionProbe> probe_;
};

TEST_F(MirrorViewerSessionLiveHostClipboardTest, TextAndImagesTravelBothWays) {
  const Bytes copied = viewertest::noisePng(100, 120, 7);
  const std::size_t copiedChunks =
      (copied.size() + MirrorClipboardChunk::maxBytes - 1) / MirrorClipboardChunk::maxBytes;
  ASSERT_GE(copiedChunks, 2u);
  copyOnTheHost(copied);
  const Outcome pulled = exchange(std::nullopt);
  ASSERT_TRUE(pulled.ok()) << "error " << static_cast<int>(pulled.error());
  EXPECT_EQ(pulled.value(), std::optional(MirrorClipboardValue::png(copied)));
  // The request and each `next` armed the deadline; the host's chunks did not.
  probe_->clipboardQueue->sync([] {});
  EXPECT_EQ(probe_->clipboardDeadlines.setCount(), copiedChunks);
  EXPECT_TRUE(probe_->clipboardDeadlines.pending().empty());

  const std::string text = "from the viewer: h\xC3\xA9llo";
  ASSERT_TRUE(exchange(MirrorClipboardValue::text(text)).ok());
  EXPECT_EQ(other_->string(), text) << "another application on the host pastes it";

  const Bytes image = viewertest::noisePng(110, 110);
  ASSERT_GE(image.size(), 2 * MirrorClipboardChunk::maxBytes);
  ASSERT_TRUE(exchange(MirrorClipboardValue::png(image)).ok());
  EXPECT_EQ(other_->data(platform::Pasteboard::pngType), image);
}

TEST_F(MirrorViewerSessionLiveHostClipboardTest, ATransferWhoseRevisionWentStaleOnTheWayFails) {
  copyOnTheHost(viewertest::noisePng(100, 120, 3));
  Recorder<Outcome> outcomes;
  clipboard()->exchange(std::nullopt, outcomes.adder());
  probe_->clipboardQueue->sync([] {});
  {
    // While the host's first chunk is on its way, the viewer loses the right
    // to exchange and gets it back: a new revision, which the transfer did
    // not start under.
    viewertest::QueueHold hold(*probe_->clipboardQueue);
    clipboard()->setAllowsInput(false);
    clipboard()->setAllowsInput(true);
  }
  ASSERT_TRUE(outcomes.waitForCount(1));
  EXPECT_EQ(outcomes.items().front().error(), Error::unavailable);
  // The host was told to drop it: once its worker has let go of the image it
  // was reading (it refuses new transfers meanwhile), the next transfer goes
  // through. Its own deadline is fired by hand only, so without the viewer's
  // word it would refuse them for good.
  const auto until = std::chrono::steady_clock::now() + viewertest::eventWait;
  Outcome afterwards = Outcome::failure(Error::denied);
  while (std::chrono::steady_clock::now() < until) {
    afterwards = exchange(MirrorClipboardValue::text("afterwards"));
    if (afterwards.ok() || afterwards.error() != Error::denied) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(afterwards.ok());
  EXPECT_EQ(other_->string(), std::optional<std::string>("afterwards"));
}

TEST_F(MirrorViewerSessionLiveHostClipboardTest, ControlTakenAwayRevokesTheServiceUntilGivenBack) {
  host_->session->setControlledAsync(false);
  ASSERT_TRUE(probe_->events.waitFor(
      [](const std::vector<std::string>& events) { return sessiontest::contains(events, "control false"); }));
  EXPECT_EQ(exchange(MirrorClipboardValue::text("refused")).error(), Error::unavailable);

  host_->session->setControlledAsync(true);
  // Taken away with control, not withdrawn: nothing was reported until the
  // host announced its service again.
  ASSERT_TRUE(probe_->capabilities.waitForCount(2));
  EXPECT_EQ(probe_->capabilities.items(), (std::vector{Capability::available, Capability::available}));
  EXPECT_TRUE(sessiontest::contains(probe_->events.items(), "control true"));
  ASSERT_TRUE(exchange(MirrorClipboardValue::text("granted again")).ok());
  EXPECT_EQ(other_->string(), std::optional<std::string>("granted again"));
}

}  // namespace
}  // namespace velmoria
