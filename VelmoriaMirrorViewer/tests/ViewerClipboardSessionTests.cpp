#include "VelmoriaMirrorViewer/Clipboard/ViewerClipboardSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirrorViewer/tests/support/ManualDeadlines.h"
#include "VelmoriaMirrorViewer/tests/support/QueueHold.h"
#include "VelmoriaMirrorViewer/tests/support/Recorder.h"
#include "VelmoriaMirrorViewer/tests/support/TestPng.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using Capability = ViewerClipboardSession::HostCapability;
using Error = MirrorViewerClipboardError;
using Message = MirrorClipboardMessage;
using Outcome = ViewerClipboardSession::Outcome;
using viewertest::Recorder;

// The host's end of the exchange, made of the protocol library's transfer
// and receiver: takes a push chunk by chunk and serves `clipboard` to a pull,
// asking for and cutting chunks as the protocol says. Silent, it only
// records what reaches it, and the test answers by hand.
class HostStandIn {
 public:
  // Records first, then completes the send, then answers. The record comes first so that a test
  // woken by it finds the message even when the send is made to fail or the host is silent.
  void receive(const Message& message, const ViewerClipboardSession::SendCompletion& completion) {
    received.add(message);
    if (completion) {
      completion(failSends ? Result<void, platform::NetError>::failure(*failSends)
                           : Result<void, platform::NetError>::success());
    }
    if (answers) answer(message);
  }

  std::function<void(Message)> toViewer;
  bool answers = true;
  // When set, each send that carries a completion reports this error, although the message is
  // still recorded.
  std::optional<platform::NetError> failSends;
  std::optional<MirrorClipboardValue> clipboard;  // what a pull finds
  std::optional<MirrorClipboardValue> written;    // what a push left
  Recorder<Message> received;

 private:
  void answer(const Message& message) {
    if (const auto* put = std::get_if<Message::Put>(&message.value)) {
      // Offset 0 marks a new push, so whatever an earlier, unfinished push left in the receiver is
      // dropped. Without this a second push would be judged as a continuation of the first.
      if (put->chunk.offset == 0) receiver_ = {};
      try {
        // The receiver yields a value once the last chunk is in, and until then the host asks for
        // the offset where this chunk ended. For 40,000 bytes the replies are next 16,384, next
        // 32,768 and then written.
        if (auto value = receiver_.receive(put->chunk)) {
          written = std::move(value);
          toViewer(Message::content(put->id, MirrorClipboardContent::written()));
        } else {
          toViewer(Message::next(put->id, put->chunk.end()));
        }
      } catch (const MirrorClipboardRejection& rejection) {
        // The receiver throws on a chunk it refuses. The reason becomes the content of the answer,
        // so the viewer sees a refusal as an ordinary message and no exception crosses into the
        // session.
        toViewer(Message::content(put->id, clipboardContent(rejection)));
      }
    } else if (const auto* request = std::get_if<Message::Request>(&message.value)) {
      if (!clipboard) return toViewer(Message::content(request->id, MirrorClipboardContent::empty()));
      auto [format, bytes] = clipboard->encoded();
      // The encoded bytes are kept for the whole pull, because the later Next messages carry just
      // an id and an offset and are cut from this same transfer.
      serving_ = MirrorClipboardTransfer{format, std::move(bytes)};
      serve({.id = request->id, .offset = 0});
    } else if (const auto* next = std::get_if<Message::Next>(&message.value)) {
      serve(*next);
    }
  }

  void serve(const Message::Next& next) {
    // An offset for which the transfer has no chunk is answered with denied.
    auto chunk = serving_.chunk(next.offset);
    toViewer(Message::content(next.id, chunk ? MirrorClipboardContent::chunk(std::move(*chunk))
                                             : MirrorClipboardContent::denied()));
  }

  MirrorClipboardReceiver receiver_;
  MirrorClipboardTransfer serving_;
};

// Holds one session with its host, queue and recorders, fresh for each case, so transfer ids start
// at 1 again. Member order matters: the session's initializer uses the queue and the deadlines,
// which must therefore be declared before it.
struct ClipboardHarness {
  ClipboardHarness() {
    host.toViewer = [this](Message message) { session->handle(std::move(message)); };
  }
  // The session's callbacks point into this object. Queued work is run out and the session
  // released while the host and recorders still exist.
  ~ClipboardHarness() {
    settle();
    session.reset();
  }

  void attach() {
    session->attach(
        [this](const Message& message, const ViewerClipboardSession::SendCompletion& completion) {
          host.receive(message, completion);
        },
        capabilities.adder());
  }
  // Attached, in control, and the host offers its clipboard.
  void grant() {
    attach();
    session->setAllowsInput(true);
    session->handle(Message::capability(true));
    settle();
  }
  // A value is pushed to the host, and nullopt pulls the host's clipboard. The call does not wait;
  // the result lands in `outcomes`.
  void exchange(std::optional<MirrorClipboardValue> value) {
    session->exchange(std::move(value), outcomes.adder());
  }
  // The outcome of the exchange `count` (from 1).
  Outcome outcome(std::size_t count = 1) {
    // Outcomes are numbered in the order they complete, which need not be the order in which the
    // exchanges were asked for. If the wait fails, the expectation has already failed the test,
    // and the returned error just keeps the index in range.
    EXPECT_TRUE(outcomes.waitForCount(count));
    const auto all = outcomes.items();
    return all.size() >= count ? all[count - 1] : Outcome::failure(Error::unavailable);
  }
  // Waits for the queue by running an empty task on it synchronously. Checks that something did
  // not happen need this first, or they could pass just because the work had not run yet.
  void settle() {
    queue->sync([] {});
  }
  // What the host received, once `count` messages have come.
  std::vector<Message> hostReceived(std::size_t count) {
    // Waits for at least `count` messages but returns all recorded so far, so the list can be
    // longer than asked.
    EXPECT_TRUE(host.received.waitForCount(count));
    return host.received.items();
  }

  Recorder<Outcome> outcomes;
  Recorder<Capability> capabilities;
  HostStandIn host;
  viewertest::ManualDeadlines deadlines;
  std::shared_ptr<platform::DispatchQueue> queue = platform::DispatchQueue::create("mirror.viewer.clipboard");
  std::shared_ptr<ViewerClipboardSession> session =
      ViewerClipboardSession::create(queue, 10s, deadlines.schedule(queue));
};

Error errorOf(const Outcome& outcome) {
  EXPECT_FALSE(outcome.ok());
  // The unavailable returned for a success is filler after the failed expectation, which keeps
  // error() from being called on a value.
  return outcome.ok() ? Error::unavailable : outcome.error();
}

// Keeps the offsets of the Put messages and skips all others, so a caller that must rule out extra
// messages also has to compare the total count.
std::vector<std::uint32_t> putOffsets(const std::vector<Message>& messages) {
  std::vector<std::uint32_t> offsets;
  for (const auto& message : messages) {
    if (const auto* put = std::get_if<Message::Put>(&message.value)) offsets.push_back(put->chunk.offset);
  }
  return offsets;
}

std::vector<std::uint32_t> nextOffsets(const std::vector<Message>& messages) {
  std::vector<std::uint32_t> offsets;
  for (const auto& message : messages) {
    if (const auto* next = std::get_if<Message::Next>(&message.value)) offsets.push_back(next->offset);
  }
  return offsets;
}

Message denied(std::uint32_t id) {
  return Message::content(id, MirrorClipboardContent::denied());
}

// Total and size are given separately so that a test can build chunks that contradict themselves,
// such as 100 bytes at offset 0 of a 20,000-byte text.
MirrorClipboardChunk textChunk(std::uint32_t total, std::uint32_t offset, std::size_t size) {
  return {MirrorClipboardFormat::text, total, offset, Bytes(size, 'x')};
}

TEST(ViewerClipboardSessionTests, PushesValuesInTheChunksTheHostAsksFor) {
  const Bytes png = viewertest::noisePng(100, 100);
  // The PNG case below expects exactly two chunks, at 0 and 16,384. That holds only for a size
  // between these bounds, so a change in the generator stops the test here and not with a puzzling
  // offset mismatch.
  ASSERT_GT(png.size(), 16'384u);
  ASSERT_LT(png.size(), 32'768u);
  // The expected offsets step by 16,384: 40,000 bytes go out as 16,384, 16,384 and 7,232. An empty
  // text still takes one chunk at offset 0, since the host must learn that its clipboard is to be
  // replaced.
  const std::vector<std::tuple<const char*, MirrorClipboardValue, std::vector<std::uint32_t>>> cases{
      {"an empty text", MirrorClipboardValue::text(""), {0}},
      {"a short text", MirrorClipboardValue::text("Grüße"), {0}},
      {"a text of 40,000 bytes", MirrorClipboardValue::text(std::string(40'000, 'a')), {0, 16'384, 32'768}},
      {"a PNG", MirrorClipboardValue::png(png), {0, 16'384}},
  };
  for (const auto& [name, value, offsets] : cases) {
    SCOPED_TRACE(name);
    ClipboardHarness harness;
    harness.grant();
    harness.exchange(value);
    const Outcome outcome = harness.outcome();
    ASSERT_TRUE(outcome.ok());
    // A finished push succeeds without a value; only a pull brings one back.
    EXPECT_FALSE(outcome.value().has_value());
    EXPECT_EQ(harness.host.written, value);
    const auto received = harness.host.received.items();
    EXPECT_EQ(putOffsets(received), offsets);
    // With as many messages as puts, the viewer has sent nothing else, not even an acknowledgement
    // of the host's written.
    EXPECT_EQ(received.size(), offsets.size());
  }
}

TEST(ViewerClipboardSessionTests, PullsTheHostsValueChunkByChunk) {
  // The lists hold the offsets the viewer asks for. Offset 0 is missing because the first chunk
  // comes as the answer to the request itself, so a short text needs no Next at all.
  const std::vector<std::tuple<const char*, MirrorClipboardValue, std::vector<std::uint32_t>>> cases{
      {"a short text", MirrorClipboardValue::text("clipboard ✓"), {}},
      {"a text of 40,000 bytes", MirrorClipboardValue::text(std::string(40'000, 'b')), {16'384, 32'768}},
      {"a PNG", MirrorClipboardValue::png(viewertest::noisePng(120, 120, 3)), {16'384, 32'768}},
  };
  for (const auto& [name, value, nexts] : cases) {
    SCOPED_TRACE(name);
    ClipboardHarness harness;
    harness.host.clipboard = value;
    harness.grant();
    harness.exchange(std::nullopt);
    const Outcome outcome = harness.outcome();
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), value);
    const auto received = harness.host.received.items();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), Message::request(1));
    EXPECT_EQ(nextOffsets(received), nexts);
  }
}

// Each refusal completes at once and sends the host nothing.
TEST(ViewerClipboardSessionTests, RefusedExchangesSendNothing) {
  struct Case {
    const char* name;
    std::function<void(ClipboardHarness&)> prepare;
    std::optional<MirrorClipboardValue> value;
    Error error;
  };
  // Each case leaves out one condition or breaks one limit. The unattached session has no
  // announced capability either, yet must report disconnected, so the missing connection takes
  // precedence. The long text is one byte over 65,536, and the three-byte PNG is small enough but
  // not an image, which gives denied instead of tooLarge.
  const Case cases[] = {
      {"not attached", [](ClipboardHarness& h) { h.session->setAllowsInput(true); },
       MirrorClipboardValue::text("a"), Error::disconnected},
      {"input not allowed",
       [](ClipboardHarness& h) {
         h.attach();
         h.session->handle(Message::capability(true));
       },
       std::nullopt, Error::unavailable},
      {"capability not announced",
       [](ClipboardHarness& h) {
         h.attach();
         h.session->setAllowsInput(true);
       },
       std::nullopt, Error::unavailable},
      {"a text of 65,537 bytes", [](ClipboardHarness& h) { h.grant(); },
       MirrorClipboardValue::text(std::string(65'537, 'c')), Error::tooLarge},
      {"a PNG that fails the checks", [](ClipboardHarness& h) { h.grant(); },
       MirrorClipboardValue::png(Bytes{1, 2, 3}), Error::denied},
      {"closed",
       [](ClipboardHarness& h) {
         h.grant();
         h.session->close();
       },
       std::nullopt, Error::disconnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardHarness harness;
    c.prepare(harness);
    harness.exchange(c.value);
    EXPECT_EQ(errorOf(harness.outcome()), c.error);
    harness.settle();
    EXPECT_EQ(harness.host.received.size(), 0u);
  }
}

TEST(ViewerClipboardSessionTests, SecondExchangeIsRefusedWhileTheFirstGoesOn) {
  ClipboardHarness harness;
  harness.host.answers = false;
  harness.grant();
  harness.exchange(std::nullopt);
  // The first request must be out before the second exchange is asked for, which makes it certain
  // which of the two is in flight.
  harness.hostReceived(1);
  harness.exchange(MirrorClipboardValue::text("second"));
  // The refused second exchange completes first and so is outcome 1; the pull that was started
  // earlier becomes outcome 2.
  EXPECT_EQ(errorOf(harness.outcome(1)), Error::unavailable);

  // Three bytes of a total of three complete the pull, which shows that the refusal left the
  // running transfer untouched.
  harness.session->handle(Message::content(1, MirrorClipboardContent::chunk(textChunk(3, 0, 3))));
  const Outcome first = harness.outcome(2);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), MirrorClipboardValue::text("xxx"));
  EXPECT_EQ(harness.host.received.items(), std::vector<Message>{Message::request(1)});
}

// The host's answer ends the transfer; an answer that does not fit it is
// refused, and the host is told so.
TEST(ViewerClipboardSessionTests, HostAnswersEndTheTransfer) {
  struct Case {
    const char* name;
    bool push;
    MirrorClipboardContent answer;
    Error error;
    // Whether the viewer sends a closing denied. It does so when it rejects the answer itself, and
    // not when the host has already ended the transfer.
    bool toldDenied;
  };
  // The misfits differ in one point each. The 70,000-byte announcement comes with a full first
  // chunk, so only its total is wrong, while the 20,000-byte one should start with 16,384 bytes
  // but brings 100. The pushes carry 40,000 bytes, so after the first put two chunks are still due
  // and written comes too early.
  const Case cases[] = {
      {"empty after a pull", false, MirrorClipboardContent::empty(), Error::empty, false},
      {"too large after a pull", false, MirrorClipboardContent::tooLarge(), Error::tooLarge, false},
      {"denied after a pull", false, MirrorClipboardContent::denied(), Error::denied, false},
      {"written during a pull", false, MirrorClipboardContent::written(), Error::denied, true},
      {"a chunk announcing too much", false,
       MirrorClipboardContent::chunk(textChunk(70'000, 0, MirrorClipboardChunk::maxBytes)), Error::tooLarge,
       true},
      {"a chunk of the wrong length", false, MirrorClipboardContent::chunk(textChunk(20'000, 0, 100)),
       Error::denied, true},
      {"changed during a push", true, MirrorClipboardContent::changed(), Error::changed, false},
      {"write failed during a push", true, MirrorClipboardContent::writeFailed(), Error::writeFailed, false},
      {"too large during a push", true, MirrorClipboardContent::tooLarge(), Error::tooLarge, false},
      {"written before the last chunk", true, MirrorClipboardContent::written(), Error::denied, true},
      {"a chunk during a push", true, MirrorClipboardContent::chunk(textChunk(1, 0, 1)), Error::denied, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardHarness harness;
    harness.host.answers = false;
    harness.grant();
    harness.exchange(c.push ? std::optional(MirrorClipboardValue::text(std::string(40'000, 'd')))
                            : std::nullopt);
    harness.hostReceived(1);
    harness.session->handle(Message::content(1, c.answer));
    EXPECT_EQ(errorOf(harness.outcome()), c.error);
    harness.settle();
    const auto received = harness.host.received.items();
    // The first message is the request or the first put. A second one is the denied, which the
    // host gets even where the owner's error is tooLarge.
    EXPECT_EQ(received.size(), c.toldDenied ? 2u : 1u);
    if (c.toldDenied) {
      EXPECT_EQ(received.back(), denied(1));
    }
  }
}

// Each message the viewer sends restarts the 10-second wait; the host's
// messages alone do not. When it passes, the host is told and the transfer
// ends with timedOut.
TEST(ViewerClipboardSessionTests, IdleDeadlineRestartsWithEveryViewerMessage) {
  ClipboardHarness harness;
  harness.host.answers = false;
  harness.grant();
  harness.exchange(std::nullopt);
  harness.hostReceived(1);
  // The message is recorded while it is being sent, so the session may still be at work on the
  // deadline. Settling lets it finish before the deadlines are read.
  harness.settle();
  EXPECT_EQ(harness.deadlines.pending(), std::vector<ViewerClipboardSession::Seconds>{10s});

  // The first 16,384 of 40,000 bytes make the viewer ask for the next chunk. That message sets a
  // second deadline, and just one stays pending because the old one is replaced.
  harness.session->handle(Message::content(1, MirrorClipboardContent::chunk(textChunk(40'000, 0, 16'384))));
  EXPECT_EQ(nextOffsets(harness.hostReceived(2)), std::vector<std::uint32_t>{16'384});
  harness.settle();
  EXPECT_EQ(harness.deadlines.setCount(), 2u);
  EXPECT_EQ(harness.deadlines.pending(), std::vector<ViewerClipboardSession::Seconds>{10s});

  // Messages the viewer does not answer leave the deadline as it is.
  harness.session->handle(Message::capability(true));
  // A next has no meaning during a pull, and the content after it names transfer 7 while transfer
  // 1 is running. Both are ignored, so a host sending such messages cannot keep a stalled transfer
  // alive.
  harness.session->handle(Message::next(1, 0));
  harness.session->handle(Message::content(7, MirrorClipboardContent::empty()));
  harness.settle();
  EXPECT_EQ(harness.deadlines.setCount(), 2u);
  EXPECT_EQ(harness.outcomes.size(), 0u);

  EXPECT_EQ(harness.deadlines.passAll(), 1);
  EXPECT_EQ(errorOf(harness.outcome()), Error::timedOut);
  harness.settle();
  EXPECT_EQ(harness.host.received.items().back(), denied(1));
  EXPECT_TRUE(harness.deadlines.pending().empty());
}

// A transfer dies when the viewer loses the right to exchange or the host
// withdraws it: the host is told, late answers have no effect, and nothing
// revives it.
TEST(ViewerClipboardSessionTests, LosingTheRightToExchangeEndsTheTransfer) {
  struct Case {
    const char* name;
    std::function<void(ClipboardHarness&)> lose;
    std::vector<Capability> reported;
  };
  // Only the host's own withdrawal is reported to the owner as revoked. The other three are the
  // viewer side's doing and leave the reports at the single available from the grant.
  const Case cases[] = {
      {"input disallowed",
       [](ClipboardHarness& h) { h.session->setAllowsInput(false); },
       {Capability::available}},
      {"cancelled", [](ClipboardHarness& h) { h.session->cancel(); }, {Capability::available}},
      {"control taken away", [](ClipboardHarness& h) { h.session->revoke(); }, {Capability::available}},
      {"capability withdrawn",
       [](ClipboardHarness& h) { h.session->handle(Message::capability(false)); },
       {Capability::available, Capability::revoked}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardHarness harness;
    harness.host.answers = false;
    harness.grant();
    harness.exchange(std::nullopt);
    harness.hostReceived(1);
    c.lose(harness);
    EXPECT_EQ(errorOf(harness.outcome()), Error::unavailable);
    harness.settle();
    EXPECT_EQ(harness.host.received.items(), (std::vector<Message>{Message::request(1), denied(1)}));

    // Input is allowed again and the late chunk would complete the pull if it were still open. The
    // counts must stay at one outcome and two messages, so a dead transfer does not resume when
    // its conditions return.
    harness.session->setAllowsInput(true);
    harness.session->handle(Message::content(1, MirrorClipboardContent::chunk(textChunk(3, 0, 3))));
    harness.settle();
    EXPECT_EQ(harness.outcomes.size(), 1u);
    EXPECT_EQ(harness.host.received.size(), 2u);
    EXPECT_TRUE(harness.deadlines.pending().empty());
    EXPECT_EQ(harness.capabilities.items(), c.reported);
  }
}

// The capability follows the host's latest word within the connection: it
// withdraws it when it loses the right to post input and offers it again when
// it regains it. A withdrawal before any offer is not a change.
TEST(ViewerClipboardSessionTests, CapabilityFollowsTheHostsLatestWord) {
  ClipboardHarness harness;
  harness.host.clipboard = MirrorClipboardValue::text("again");
  harness.attach();
  harness.session->setAllowsInput(true);
  harness.session->handle(Message::capability(false));
  harness.settle();
  EXPECT_EQ(harness.capabilities.size(), 0u);

  harness.session->handle(Message::capability(true));
  harness.session->handle(Message::capability(true));
  harness.session->handle(Message::capability(false));
  // The withdrawal has to be processed before the exchange is asked for, so that the refusal
  // tested is the one for a capability already gone.
  harness.settle();
  harness.exchange(std::nullopt);
  EXPECT_EQ(errorOf(harness.outcome(1)), Error::unavailable);

  harness.session->handle(Message::capability(true));
  harness.exchange(std::nullopt);
  ASSERT_TRUE(harness.outcome(2).ok());

  // Control taken away: unknown again, without a report, until the host speaks.
  harness.session->revoke();
  harness.exchange(std::nullopt);
  EXPECT_EQ(errorOf(harness.outcome(3)), Error::unavailable);
  harness.session->handle(Message::capability(true));
  harness.exchange(std::nullopt);
  ASSERT_TRUE(harness.outcome(4).ok());

  // The repeated offer adds no report, and neither do the early withdrawal and the revoke. After
  // the revoke the state is unknown, so the next offer counts as a change and gives a second
  // available in a row.
  EXPECT_EQ(harness.capabilities.items(),
            (std::vector<Capability>{Capability::available, Capability::revoked, Capability::available,
                                     Capability::available}));
}

TEST(ViewerClipboardSessionTests, CancelSparesTransfersStartedAfterIt) {
  ClipboardHarness harness;
  harness.host.clipboard = MirrorClipboardValue::text("kept");
  harness.grant();
  // Asked for before the cancel, but reaching the queue after it: refused
  // without a word to the host.
  {
    // The hold keeps the queue from running until the scope ends, so the cancel is certain to come
    // before the exchange's queued work. The host would answer a pull here, so an exchange that
    // slipped through would show up as a success.
    viewertest::QueueHold hold(*harness.queue);
    harness.exchange(std::nullopt);
    harness.session->cancel();
  }
  EXPECT_EQ(errorOf(harness.outcome(1)), Error::unavailable);
  harness.settle();
  EXPECT_EQ(harness.host.received.size(), 0u);

  // No new grant is needed: cancel ends what was asked for before it but keeps the connection, the
  // input right and the capability.
  harness.exchange(std::nullopt);
  const Outcome after = harness.outcome(2);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.value(), MirrorClipboardValue::text("kept"));
}

TEST(ViewerClipboardSessionTests, CloseEndsTheTransferWithDisconnectedAndSendsNothing) {
  ClipboardHarness harness;
  harness.host.answers = false;
  harness.grant();
  harness.exchange(MirrorClipboardValue::text(std::string(20'000, 'e')));
  harness.hostReceived(1);
  harness.session->close();
  EXPECT_EQ(errorOf(harness.outcome(1)), Error::disconnected);

  // Nothing reaches the host or the owner any more.
  harness.session->handle(Message::next(1, 16'384));
  harness.session->handle(Message::capability(false));
  // Closing is final. Attaching again and allowing input do not reopen the session, and a new
  // exchange ends with disconnected.
  harness.attach();
  harness.session->setAllowsInput(true);
  harness.exchange(std::nullopt);
  EXPECT_EQ(errorOf(harness.outcome(2)), Error::disconnected);
  harness.settle();
  // The first put stays the only message: unlike a cancel, a close does not send the host a
  // denied.
  EXPECT_EQ(harness.host.received.size(), 1u);
  EXPECT_EQ(harness.capabilities.items(), std::vector<Capability>{Capability::available});
  EXPECT_TRUE(harness.deadlines.pending().empty());
}

TEST(ViewerClipboardSessionTests, FailedSendEndsTheTransferWithDisconnected) {
  ClipboardHarness harness;
  harness.host.answers = false;
  // The host is silent and the deadlines stand still, so the failed send is the only thing that
  // can end this pull.
  harness.host.failSends = platform::NetError{platform::NetError::Kind::socket, "reset", std::nullopt};
  harness.grant();
  harness.exchange(std::nullopt);
  EXPECT_EQ(errorOf(harness.outcome()), Error::disconnected);
}

// A `next` is taken only for the transfer in flight and the exact offset of
// its next chunk; answers naming any other transfer have no effect.
TEST(ViewerClipboardSessionTests, OnlyTheExpectedNextMovesAPushOn) {
  ClipboardHarness harness;
  harness.host.answers = false;
  harness.grant();
  harness.exchange(MirrorClipboardValue::text(std::string(20'000, 'f')));
  harness.hostReceived(1);
  // Each of these is wrong in one respect: the right transfer with a wrong offset, the right
  // offset with a wrong transfer, and a written for a transfer that is not running.
  harness.session->handle(Message::next(1, 100));
  harness.session->handle(Message::next(2, 16'384));
  harness.session->handle(Message::content(2, MirrorClipboardContent::written()));
  harness.settle();
  EXPECT_EQ(harness.host.received.size(), 1u);
  EXPECT_EQ(harness.outcomes.size(), 0u);

  // The second chunk carries the remaining 3,616 bytes, and the push then waits for written, not
  // for another next.
  harness.session->handle(Message::next(1, 16'384));
  EXPECT_EQ(putOffsets(harness.hostReceived(2)), (std::vector<std::uint32_t>{0, 16'384}));
  // The last chunk is out: a repeated next changes nothing, written completes.
  harness.session->handle(Message::next(1, 16'384));
  harness.settle();
  EXPECT_EQ(harness.host.received.size(), 2u);
  harness.session->handle(Message::content(1, MirrorClipboardContent::written()));
  EXPECT_TRUE(harness.outcome().ok());
}

}  // namespace
}  // namespace velmoria
