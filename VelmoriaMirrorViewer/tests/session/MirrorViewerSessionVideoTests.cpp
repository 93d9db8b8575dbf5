// The video path of a session against a stand-in host: what the decoder
// cannot show turns into key-frame requests on the wire, each frame is
// acknowledged once decoded while clipboard messages go out meanwhile, and a
// new stream size reaches the owner.
#include <gtest/gtest.h>

#include "VelmoriaMirrorViewer/Session/MirrorViewerSession.h"
#include "VelmoriaMirrorViewer/tests/session/support/MessageChecks.h"
#include "VelmoriaMirrorViewer/tests/session/support/SessionProbe.h"
#include "VelmoriaMirrorViewer/tests/session/support/StandInHost.h"
#include "VelmoriaMirrorViewer/tests/session/support/TestStreams.h"
#include "VelmoriaMirrorViewer/tests/support/QueueHold.h"

namespace velmoria {
namespace {

using sessiontest::countOf;
using sessiontest::kindsOf;
using sessiontest::otherSizeStream;
using sessiontest::SessionProbe;
using sessiontest::smallStream;
using sessiontest::StandInHost;
using viewertest::QueueHold;
using Strings = std::vector<std::string>;

TEST(MirrorViewerSessionVideoTests, FramesThatCannotBeShownAskTheHostForAKeyFrame) {
  StandInHost host;
  SessionProbe probe(
      MirrorViewerSession::ValuesRoute{host.invitation(), MirrorQuality::standard, std::nullopt});
  probe.start();
  auto& received = host.connection(0).received;
  ASSERT_TRUE(received.waitForCount(2));
  const auto& stream = smallStream();
  // Everything the host has received once `acks` frames were acknowledged
  // and `requests` key frames asked for (the first one in place of an introduction).
  const auto receivedOnce = [&](std::size_t acks, std::size_t requests) {
    EXPECT_TRUE(received.waitFor([&](const std::vector<MirrorMessage>& all) {
      return countOf(all, "ack") == acks && countOf(all, "keyFrameRequest") == requests;
    })) << ::testing::PrintToString(kindsOf(received.items()));
    return received.items();
  };

  // No decoder yet: the request, then at once the acknowledgement, so that the
  // host knows of the request when the acknowledgement lets it send again.
  host.send(0, MirrorMessage::video(stream.frames[2]));
  EXPECT_EQ(kindsOf(receivedOnce(1, 2)), (Strings{"keyFrameRequest", "subscribe", "keyFrameRequest", "ack"}));

  for (int i = 0; i <= 2; ++i) host.send(0, MirrorMessage::video(stream.frames[i]));
  ASSERT_TRUE(probe.sink->shown().waitForCount(3));

  // A damaged frame, and the delta frame that would build on it.
  MirrorVideoFrame damaged = stream.frames[3];
  damaged.sample[viewertest::firstSliceAt(damaged.sample) + 6] ^= 0xff;
  host.send(0, MirrorMessage::video(damaged));
  MirrorVideoFrame cutShort = stream.frames[4];
  cutShort.sample.resize(cutShort.sample.size() / 2);
  host.send(0, MirrorMessage::video(cutShort));
  receivedOnce(6, 4);
  EXPECT_EQ(probe.sink->shown().size(), 3u);

  // The host's key frame restores the picture, but the sink has lost its
  // state: one flush, one request, and the next frame is shown.
  probe.sink->requireFlush();
  host.send(0, MirrorMessage::video(stream.frames[8]));
  receivedOnce(7, 5);
  host.send(0, MirrorMessage::video(stream.frames[9]));
  ASSERT_TRUE(probe.sink->shown().waitForCount(4));
  EXPECT_EQ(probe.sink->flushes(), 1);
  EXPECT_LT(viewertest::meanDifference(stream.pictures[9], 320, 240, probe.sink->shown().items()[3]), 4.0);

  // A stream of another size: a new decoder, and the owner hears the size.
  for (const auto& frame : otherSizeStream().frames) host.send(0, MirrorMessage::video(frame));
  ASSERT_TRUE(probe.sink->shown().waitForCount(4 + otherSizeStream().frames.size()));
  const auto shown = probe.sink->shown().items();
  for (std::size_t i = 0; i < otherSizeStream().frames.size(); ++i) {
    EXPECT_LT(viewertest::meanDifference(otherSizeStream().pictures[i], 256, 192, shown[4 + i]), 4.0) << i;
  }
  receivedOnce(8 + otherSizeStream().frames.size(), 5);
  EXPECT_EQ(probe.events.items(), (Strings{"connected true", "content 320x240", "content 256x192"}));
}

// The host sends while fewer than two frames are unacknowledged; frames the
// viewer acknowledged on arrival would pile up behind a slow decoder. So a
// frame is acknowledged only once decoded, while clipboard messages, which
// travel as acknowledgements too, are never held back behind the pictures.
TEST(MirrorViewerSessionVideoTests, FramesAreAcknowledgedOnceDecodedAndClipboardGoesOutMeanwhile) {
  StandInHost host;
  auto decodeQueue = platform::DispatchQueue::create("mirror.viewer.decode");
  SessionProbe probe(
      MirrorViewerSession::ValuesRoute{host.invitation(), MirrorQuality::standard, std::nullopt},
      [&](MirrorViewerSession::Parameters& parameters) {
        parameters.settings.decoder.decodeQueue = decodeQueue;
      });
  probe.start();
  auto& received = host.connection(0).received;
  ASSERT_TRUE(received.waitForCount(2));
  host.clipboard().setAnswers(false);
  host.send(0, MirrorMessage::control(true));
  host.send(0, MirrorMessage::clipboard(MirrorClipboardMessage::capability(true)));
  ASSERT_TRUE(probe.capabilities.waitForCount(1));
  probe.session->clipboard()->setAllowsInput(true);

  const auto& stream = smallStream();
  {
    QueueHold decoding(*decodeQueue);
    for (int i = 0; i < 3; ++i) host.send(0, MirrorMessage::video(stream.frames[i]));
    ASSERT_TRUE(probe.events.waitFor(
        [](const Strings& events) { return sessiontest::contains(events, "content 320x240"); }));
    // A pull asks the host at once, with every frame still undecoded.
    probe.session->clipboard()->exchange(std::nullopt, [](const ViewerClipboardSession::Outcome&) {});
    ASSERT_TRUE(received.waitFor(
        [](const std::vector<MirrorMessage>& all) { return countOf(all, "clipboard") == 1; }));
    probe.settle();
    EXPECT_EQ(countOf(received.items(), "ack"), 0u) << ::testing::PrintToString(kindsOf(received.items()));
  }
  // Decoded: one acknowledgement per frame, each after its picture.
  ASSERT_TRUE(
      received.waitFor([](const std::vector<MirrorMessage>& all) { return countOf(all, "ack") == 3; }));
  EXPECT_EQ(probe.sink->shown().size(), 3u);
  probe.session->stop();
  probe.settle();
}

}  // namespace
}  // namespace velmoria
