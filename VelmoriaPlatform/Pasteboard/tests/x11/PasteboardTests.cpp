/*
 * Checks a pasteboard against other X clients that share the CLIPBOARD selection of an Xvfb
 * server. The fixture opens board_ on that server; a test then lets a peer take or read the
 * selection and compares bytes, change counts and failure kinds. X keeps no copy of a selection,
 * its owner serves each read, so a peer object has to stay alive for as long as its data is
 * wanted. Where another process or the server acts in its own time, the tests poll with eventually
 * instead of checking once. The last test uses no fixture, since it needs a display that is
 * absent.
 */
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

#include "VelmoriaPlatform/Pasteboard/tests/x11/support/ClipboardPeers.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria::platform {
namespace {

using testsupport::ChildProcess;
using testsupport::ClipboardManager;
using testsupport::eventually;
using testsupport::noise;
using testsupport::ScratchFolder;
using testsupport::ScriptedOwner;
using testsupport::SilentOwner;
using testsupport::Xclip;

class PasteboardTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    // A false return leaves board_ null, so nothing may be opened on xvfb_ after it.
    if (!startXvfb(320, 240, "clipboard tests")) return;
    board_ = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  }

  // The failure of a call that must throw.
  template <class Call>
  static std::optional<PasteboardFailure> failureOf(Call&& call) {
    // Only PasteboardError is caught; another exception leaves the helper and fails the test. A
    // call that does not throw gives nullopt, which compares unequal to every failure kind.
    try {
      call();
    } catch (const PasteboardError& error) {
      return error.kind();
    }
    return std::nullopt;
  }

  void requireXclip() {
    if (!Xclip::available()) GTEST_SKIP() << "xclip is not installed";
  }

  // Starts xclip offering `data` and waits until it owns the selection.
  std::unique_ptr<ChildProcess> offer(const std::string& type, const Bytes& data) {
    // Read before xclip starts. Taken later, the count could already include xclip's takeover, and
    // the wait below would then look for a second change that never comes.
    const auto before = board_->changeCount();
    auto process = Xclip::offer(*xvfb_, scratch_, type, data);
    EXPECT_TRUE(eventually([&] { return board_->changeCount() > before; }))
        << "xclip did not take the selection";
    // The caller keeps this object while it reads, because xclip ends with it and the data would
    // go too.
    return process;
  }

  void write(const std::string& type, const Bytes& data) {
    PasteboardItem item;
    // An item that refuses the data stops the helper before the pasteboard is touched.
    ASSERT_TRUE(item.setData(type, data));
    // Prepares directly before writing: a write fails when another client has taken the selection
    // since the last prepare, as AWriteAfterAnotherClientTookTheSelectionFails shows.
    board_->prepareForNewContents();
    ASSERT_TRUE(board_->writeObjects({item}));
  }

  // The pasteboard under test. Tests that need a second client open their own next to it on the
  // same display.
  std::shared_ptr<Pasteboard> board_;
  ScratchFolder scratch_;
};

TEST_F(PasteboardTest, ReadsTextAndImagesOfferedByAnotherClient) {
  requireXclip();
  // Mixes characters of two and three UTF-8 bytes, so a conversion or a cut by character count
  // would show.
  const std::string text = "Grüße, 世界 ✓";
  auto xclip = offer("UTF8_STRING", Bytes(text.begin(), text.end()));
  const auto types = board_->types();
  EXPECT_NE(std::find(types.begin(), types.end(), "UTF8_STRING"), types.end());
  EXPECT_EQ(std::find(types.begin(), types.end(), "TARGETS"), types.end()) << "meta targets are left out";
  EXPECT_EQ(board_->string(), text);

  // 3 MiB is past the largest single request xclip makes, so it arrives in
  // INCR pieces.
  for (const std::size_t size : {std::size_t{40'000}, std::size_t{3u << 20}}) {
    const Bytes image = noise(size, 7);
    // The new xclip owns the selection before the assignment ends the old one, so the old one's
    // exit cannot leave the selection without owner.
    xclip = offer("image/png", image);
    EXPECT_EQ(board_->types(), std::vector<std::string>{"image/png"});
    const Bytes read = board_->data("image/png");
    // Compares inside EXPECT_TRUE so that a failure reports the two sizes, which tell a truncated
    // transfer from a garbled one.
    EXPECT_TRUE(read == image) << "read " << read.size() << " of " << size << " bytes";
  }
}

TEST_F(PasteboardTest, ReadsThatExceedTheLimitAreRefusedWhetherWholeOrInPieces) {
  requireXclip();
  for (const std::size_t size : {std::size_t{200'000}, std::size_t{3u << 20}}) {
    auto xclip = offer("application/octet-stream", noise(size, 3));
    // One byte short is enough to be refused: 200,000 bytes against a limit of 199,999. The larger
    // size takes the same check through the INCR path, where the data arrives piece by piece.
    EXPECT_EQ(failureOf([&] { board_->data("application/octet-stream", size - 1); }),
              PasteboardFailure::tooLarge)
        << size;
    // The limit is inclusive, and the pasteboard still answers afterwards.
    EXPECT_EQ(board_->data("application/octet-stream", size).size(), size);
  }
}

TEST_F(PasteboardTest, WritesThatAnotherClientReadsBackExactly) {
  requireXclip();
  const std::string text = "line one\nline two – ünïcödé";
  write("UTF8_STRING", Bytes(text.begin(), text.end()));
  EXPECT_EQ(Xclip::read(*xvfb_, scratch_, "UTF8_STRING"), Bytes(text.begin(), text.end()));

  // 1 MiB is far above our 256 KiB single-piece bound: served through INCR.
  const Bytes image = noise(1u << 20, 11);
  // Replaces the text written above as a whole: the target list below no longer names UTF8_STRING.
  write("image/png", image);
  const auto read = Xclip::read(*xvfb_, scratch_, "image/png");
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == image) << "read " << read->size() << " bytes";
  const auto targets = Xclip::read(*xvfb_, scratch_, "TARGETS");
  ASSERT_TRUE(targets);
  // Pins the order too: the three meta targets come first, then the types of the item.
  // board_->types() leaves the meta targets out, so only an outside reader sees them.
  EXPECT_EQ(std::string(targets->begin(), targets->end()), "TARGETS\nTIMESTAMP\nMULTIPLE\nimage/png\n");

  // Our own reads of our own contents are answered without asking X.
  EXPECT_EQ(board_->types(), std::vector<std::string>{"image/png"});
  EXPECT_TRUE(board_->data("image/png") == image);
}

TEST_F(PasteboardTest, TwoPasteboardClientsExchangeLargeDataBothWays) {
  auto other = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  ASSERT_TRUE(other);
  const Bytes first = noise(700'000, 1);
  PasteboardItem item;
  // The image goes in before the caption, and types() has to report them in that order.
  item.setData("image/png", first);
  item.setString("caption");
  other->prepareForNewContents();
  ASSERT_TRUE(other->writeObjects({item}));

  const auto types = board_->types();
  // A lower bound, so further types may follow; the first two are fixed by the order in which the
  // item was filled.
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], "image/png");
  EXPECT_EQ(types[1], "UTF8_STRING");
  EXPECT_EQ(board_->string(), "caption");
  // 700,000 bytes exceed the 262,144 of a single piece, so here one pasteboard sends INCR and
  // another receives it. The 500,000 bytes below do the same in the other direction.
  EXPECT_TRUE(board_->data("image/png") == first);
  // There is an owner but it lacks this type, which is reported as refused; noOwner is kept for a
  // selection that nobody holds.
  EXPECT_EQ(failureOf([&] { board_->data("text/html"); }), PasteboardFailure::refused);

  const Bytes second = noise(500'000, 2);
  write("application/octet-stream", second);
  EXPECT_TRUE(other->data("application/octet-stream") == second);
}

TEST_F(PasteboardTest, TheChangeCountMovesOnEveryChangeOfOwner) {
  requireXclip();
  // The running expectation: it goes up by one beside each change, so a change counted twice or
  // missed fails at the step that caused it.
  std::int64_t count = board_->changeCount();

  auto xclip = offer("UTF8_STRING", Bytes{'a'});
  EXPECT_EQ(board_->changeCount(), count + 1);
  count += 1;

  // Preparing changes nothing yet; our own write counts at once, and only once.
  EXPECT_EQ(board_->prepareForNewContents(), count);
  write("UTF8_STRING", Bytes{'b'});
  EXPECT_EQ(board_->changeCount(), count + 1);
  count += 1;
  EXPECT_TRUE(eventually([&] { return !xclip->running(); })) << "xclip ends once it lost the selection";

  // Writing again while we own it is a change too (the contents are new).
  write("UTF8_STRING", Bytes{'c'});
  EXPECT_EQ(board_->changeCount(), count + 1);
  count += 1;

  auto other = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  PasteboardItem item;
  item.setString("d");
  ASSERT_TRUE(other->writeObjects({item}));
  // Checked without waiting: once the other pasteboard's write has returned, the next changeCount
  // here must include it.
  EXPECT_EQ(board_->changeCount(), count + 1);
  count += 1;
  // The owner going away leaves the selection without owner: one more.
  other.reset();
  // Polled, because the server handles the closed connection in its own time.
  EXPECT_TRUE(eventually([&] { return board_->changeCount() == count + 1; }));
}

TEST_F(PasteboardTest, AWriteAfterAnotherClientTookTheSelectionFails) {
  requireXclip();
  // Remembers the count n at the time of preparing. xclip's takeover makes it n + 1, and the late
  // write must leave it there.
  const auto prepared = board_->prepareForNewContents();
  auto xclip = offer("UTF8_STRING", Bytes{'x'});
  PasteboardItem item;
  item.setString("late");
  EXPECT_FALSE(board_->writeObjects({item}));
  EXPECT_EQ(board_->string(), "x");
  EXPECT_EQ(board_->changeCount(), prepared + 1) << "the failed write changed nothing";

  // Having written, losing the selection stops our offer: reads go to the new owner.
  write("UTF8_STRING", Bytes{'o', 'u', 'r', 's'});
  xclip = offer("UTF8_STRING", Bytes{'t', 'h', 'e', 'i', 'r', 's'});
  EXPECT_EQ(board_->string(), "theirs");
  EXPECT_FALSE(board_->writeObjects({}));
}

TEST_F(PasteboardTest, ReadsReportAMissingOrSilentOwner) {
  // Without an owner, types() and string() give empty results, while data() for a named type
  // throws.
  EXPECT_TRUE(board_->types().empty());
  EXPECT_EQ(board_->string(), std::nullopt);
  EXPECT_EQ(failureOf([&] { board_->data("UTF8_STRING"); }), PasteboardFailure::noOwner);

  // A short timeout keeps the two expected timeouts below to about 300 ms each.
  auto quick = Pasteboard::open(xvfb_->display(), Pasteboard::generalName, std::chrono::milliseconds(300));
  SilentOwner silent(xvfb_->display());
  EXPECT_EQ(failureOf([&] { quick->types(); }), PasteboardFailure::timedOut);
  EXPECT_EQ(failureOf([&] { quick->data("UTF8_STRING"); }), PasteboardFailure::timedOut);

  // Still serving: a write of ours is read by the other pasteboard.
  PasteboardItem item;
  item.setString("after the silence");
  // Takes the selection from the silent owner, which still lives, so the read below is answered by
  // quick.
  ASSERT_TRUE(quick->writeObjects({item}));
  EXPECT_EQ(board_->string(), "after the silence");
}

TEST_F(PasteboardTest, ALostDisplayOrAClosedPasteboardFailsEveryCall) {
  auto closed = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  closed->close();
  // Closing twice must do no harm.
  closed->close();
  EXPECT_FALSE(closed->connected());
  EXPECT_EQ(failureOf([&] { closed->changeCount(); }), PasteboardFailure::noDisplay);

  // Stops the server under the open pasteboard; xvfb_ is null from here on and must not be used
  // again in this test.
  xvfb_.reset();
  EXPECT_TRUE(eventually([&] { return !board_->connected(); }));
  EXPECT_EQ(failureOf([&] { board_->types(); }), PasteboardFailure::noDisplay);
  EXPECT_EQ(failureOf([&] { board_->data("UTF8_STRING"); }), PasteboardFailure::noDisplay);
  PasteboardItem item;
  item.setString("x");
  // Writing reports the lost display through its result, where the reads above throw.
  EXPECT_FALSE(board_->writeObjects({item}));
}

TEST_F(PasteboardTest, TextOfferedOnlyAsOlderTargetsIsRead) {
  struct Case {
    const char* name;
    ScriptedOwner::Script script;
    std::optional<std::string> text;
  };
  // Latin-1 for "Grüße": 0xfc and 0xdf stand for ü and ß. They do not form valid UTF-8 here, so
  // the text/plain case with these bytes can only match when they are read as Latin-1.
  const Bytes latin1{'G', 'r', 0xfc, 0xdf, 'e'};
  const std::string utf8 = "Gr\u00fc\u00dfe";
  // In the case where UTF-8 is preferred, STRING is listed first, so the result "b" shows that the
  // kind of target decides and not its position.
  const Case cases[] = {
      {"STRING is Latin-1", {{"STRING", latin1}}, utf8},
      {"TEXT", {{"TEXT", Bytes(utf8.begin(), utf8.end())}}, utf8},
      {"text/plain", {{"text/plain", Bytes(utf8.begin(), utf8.end())}}, utf8},
      {"text/plain in Latin-1", {{"text/plain", latin1}}, utf8},
      {"text/plain;charset=utf-8", {{"text/plain;charset=utf-8", Bytes(utf8.begin(), utf8.end())}}, utf8},
      {"UTF-8 is preferred", {{"STRING", Bytes{'a'}}, {"UTF8_STRING", Bytes{'b'}}}, "b"},
      {"no text", {{"image/png", Bytes{1, 2}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Lives for one round. Its constructor returns after the server has set it as owner, so the
    // read can follow at once.
    ScriptedOwner owner(xvfb_->display(), c.script);
    EXPECT_EQ(board_->string(), c.text) << c.name;
  }
  // Lists STRING but refuses to deliver it. That must throw, unlike the case without text, which
  // gives nullopt.
  ScriptedOwner refusing(xvfb_->display(), {{"STRING", std::nullopt}});
  EXPECT_EQ(failureOf([&] { board_->string(); }), PasteboardFailure::refused);
}

TEST_F(PasteboardTest, OurTextIsServedAsEveryTextTargetAndThroughMultiple) {
  requireXclip();
  const std::string text = "Gr\u00fc\u00dfe \u2713";
  write("UTF8_STRING", Bytes(text.begin(), text.end()));
  const Bytes utf8(text.begin(), text.end());
  // The check mark U+2713 has no Latin-1 code and becomes '?', while ü and ß take one byte each:
  // seven bytes in all.
  const Bytes latin1{'G', 'r', 0xfc, 0xdf, 'e', ' ', '?'};
  const std::pair<const char*, Bytes> cases[] = {
      {"UTF8_STRING", utf8},
      {"STRING", latin1},
      {"TEXT", utf8},
      {"text/plain", utf8},
      {"text/plain;charset=utf-8", utf8},
  };
  for (const auto& [target, expected] : cases)
    EXPECT_EQ(Xclip::read(*xvfb_, scratch_, target), expected) << target;

  // The unknown target stands in the middle, so the test also shows that its refusal does not stop
  // or shift the answers after it.
  const auto parts = testsupport::requestMultiple(xvfb_->display(), {"STRING", "image/png", "UTF8_STRING"});
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0], latin1);
  EXPECT_EQ((*parts)[1], std::nullopt) << "a target we do not have is answered with None";
  EXPECT_EQ((*parts)[2], utf8);
}

TEST_F(PasteboardTest, AClipboardManagerKeepingOurContentsIsNoChange) {
  ClipboardManager manager(xvfb_->display());
  // From the second round on, the write has to take the selection back from the manager, which
  // owns it by then.
  for (const char* text : {"first", "second", "third"}) {
    const std::int64_t before = board_->changeCount();
    write("UTF8_STRING", bytesOf(text));
    // The manager reads what we offer and takes the selection over with it.
    ASSERT_TRUE(eventually([&] { return manager.kept() == bytesOf(text); })) << text;
    // The list is the same whether we or the manager own the selection at this moment, so the wait
    // does not depend on how far the takeover has come.
    ASSERT_TRUE(eventually([&] { return board_->types() == std::vector<std::string>{"UTF8_STRING"}; }));
    EXPECT_EQ(board_->string(), text) << "no write is lost to the manager";
    EXPECT_EQ(board_->changeCount(), before + 1) << "only our own write counts";
  }
  // A lower bound, as the test does not fix how often the manager claims the selection beyond once
  // per write.
  EXPECT_GE(manager.takeovers(), 3);

  // Another client's contents, kept by the manager in turn, are changes.
  const std::int64_t before = board_->changeCount();
  auto other = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  PasteboardItem item;
  item.setString("theirs");
  ASSERT_TRUE(other->writeObjects({item}));
  ASSERT_TRUE(eventually([&] { return manager.kept() == bytesOf("theirs"); }));
  // Not an exact number: the manager stores the contents before it claims the selection, so its
  // own takeover may or may not be counted yet.
  EXPECT_GT(board_->changeCount(), before);
}

TEST(PasteboardWithoutDisplayTest, OpeningFailsCleanly) {
  try {
    Pasteboard::open(":4711", Pasteboard::generalName, std::chrono::milliseconds(300));
    // Reached only when open returned instead of throwing.
    ADD_FAILURE() << "opened";
  } catch (const PasteboardError& error) {
    EXPECT_EQ(error.kind(), PasteboardFailure::noDisplay);
  }
}

}  // namespace
}  // namespace velmoria::platform
