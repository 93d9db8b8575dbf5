#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"

#include <gtest/gtest.h>

#include "VelmoriaPlatform/Pasteboard/tests/x11/support/ClipboardPeers.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria::platform {
namespace {

using testsupport::ChildProcess;
using testsupport::eventually;
using testsupport::noise;
using testsupport::ScratchFolder;
using testsupport::SilentOwner;
using testsupport::Xclip;

class PasteboardTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(320, 240, "clipboard tests")) return;
    PasteboardFailure failure{};
    board_ = Pasteboard::open(xvfb_->display(), Pasteboard::generalName, std::chrono::milliseconds(2000),
                              &failure);
    ASSERT_TRUE(board_) << describe(failure);
  }

  void requireXclip() {
    if (!Xclip::available()) GTEST_SKIP() << "xclip is not installed";
  }

  // Starts xclip offering `data` and waits until it owns the selection.
  std::unique_ptr<ChildProcess> offer(const std::string& type, const Bytes& data) {
    const auto before = board_->changeCount();
    auto process = Xclip::offer(*xvfb_, scratch_, type, data);
    EXPECT_TRUE(eventually([&] { return board_->changeCount() > before; }))
        << "xclip did not take the selection";
    return process;
  }

  void write(const std::string& type, const Bytes& data) {
    PasteboardItem item;
    ASSERT_TRUE(item.setData(type, data));
    board_->prepareForNewContents();
    ASSERT_TRUE(board_->writeObjects({item}));
  }

  std::shared_ptr<Pasteboard> board_;
  ScratchFolder scratch_;
};

TEST_F(PasteboardTest, ReadsTextAndImagesOfferedByAnotherClient) {
  requireXclip();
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
    xclip = offer("image/png", image);
    EXPECT_EQ(board_->types(), std::vector<std::string>{"image/png"});
    PasteboardFailure failure{};
    const auto read = board_->data("image/png", &failure);
    ASSERT_TRUE(read) << describe(failure);
    EXPECT_TRUE(*read == image) << "read " << read->size() << " of " << size << " bytes";
  }
}

TEST_F(PasteboardTest, ReadsThatExceedTheLimitAreRefusedWhetherWholeOrInPieces) {
  requireXclip();
  for (const std::size_t size : {std::size_t{200'000}, std::size_t{3u << 20}}) {
    auto xclip = offer("application/octet-stream", noise(size, 3));
    PasteboardFailure failure{};
    EXPECT_FALSE(board_->data("application/octet-stream", &failure, size - 1)) << size;
    EXPECT_EQ(failure, PasteboardFailure::tooLarge) << size;
    // The limit is inclusive, and the pasteboard still answers afterwards.
    const auto read = board_->data("application/octet-stream", &failure, size);
    ASSERT_TRUE(read) << describe(failure);
    EXPECT_EQ(read->size(), size);
  }
}

TEST_F(PasteboardTest, WritesThatAnotherClientReadsBackExactly) {
  requireXclip();
  const std::string text = "line one\nline two – ünïcödé";
  write("UTF8_STRING", Bytes(text.begin(), text.end()));
  EXPECT_EQ(Xclip::read(*xvfb_, scratch_, "UTF8_STRING"), Bytes(text.begin(), text.end()));

  // 1 MiB is far above our 256 KiB single-piece bound: served through INCR.
  const Bytes image = noise(1u << 20, 11);
  write("image/png", image);
  const auto read = Xclip::read(*xvfb_, scratch_, "image/png");
  ASSERT_TRUE(read);
  EXPECT_TRUE(*read == image) << "read " << read->size() << " bytes";
  const auto targets = Xclip::read(*xvfb_, scratch_, "TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_EQ(std::string(targets->begin(), targets->end()), "TARGETS\nTIMESTAMP\nimage/png\n");

  // Our own reads of our own contents are answered without asking X.
  EXPECT_EQ(board_->types(), std::vector<std::string>{"image/png"});
  EXPECT_TRUE(board_->data("image/png") == image);
}

TEST_F(PasteboardTest, TwoPasteboardClientsExchangeLargeDataBothWays) {
  auto other = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  ASSERT_TRUE(other);
  const Bytes first = noise(700'000, 1);
  PasteboardItem item;
  item.setData("image/png", first);
  item.setString("caption");
  other->prepareForNewContents();
  ASSERT_TRUE(other->writeObjects({item}));

  EXPECT_EQ(board_->types(), (std::vector<std::string>{"image/png", "UTF8_STRING"}));
  EXPECT_EQ(board_->string(), "caption");
  EXPECT_TRUE(board_->data("image/png") == first);
  PasteboardFailure failure{};
  EXPECT_FALSE(board_->data("text/html", &failure));
  EXPECT_EQ(failure, PasteboardFailure::refused);

  const Bytes second = noise(500'000, 2);
  write("application/octet-stream", second);
  EXPECT_TRUE(other->data("application/octet-stream") == second);
}

TEST_F(PasteboardTest, TheChangeCountMovesOnEveryChangeOfOwner) {
  requireXclip();
  std::int64_t count = board_->changeCount();

  auto xclip = offer("UTF8_STRING", Bytes{'a'});
  EXPECT_EQ(board_->changeCount(), count + 1);
  count += 1;

  // Our own takeover counts at once, and only once.
  EXPECT_EQ(board_->prepareForNewContents(), count + 1);
  EXPECT_EQ(board_->changeCount(), count + 1);
  count += 1;
  EXPECT_TRUE(eventually([&] { return !xclip->running(); })) << "xclip ends once it lost the selection";

  // Taking it again while we own it is a change too (the contents are new).
  EXPECT_EQ(board_->prepareForNewContents(), count + 1);
  count += 1;

  auto other = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  ASSERT_TRUE(other);
  const auto otherCount = other->prepareForNewContents();
  EXPECT_EQ(board_->changeCount(), count + 1);
  count += 1;
  // The owner going away leaves the selection without owner: one more.
  other.reset();
  EXPECT_TRUE(eventually([&] { return board_->changeCount() == count + 1; }));
  EXPECT_GE(otherCount, 1);
}

TEST_F(PasteboardTest, AWriteAfterAnotherClientTookTheSelectionFails) {
  requireXclip();
  board_->prepareForNewContents();
  auto xclip = offer("UTF8_STRING", Bytes{'x'});
  PasteboardItem item;
  item.setString("late");
  EXPECT_FALSE(board_->writeObjects({item}));
  EXPECT_EQ(board_->string(), "x");

  // Having written, losing the selection stops our offer: reads go to the new owner.
  write("UTF8_STRING", Bytes{'o', 'u', 'r', 's'});
  xclip = offer("UTF8_STRING", Bytes{'t', 'h', 'e', 'i', 'r', 's'});
  EXPECT_EQ(board_->string(), "theirs");
  EXPECT_FALSE(board_->writeObjects({}));
}

TEST_F(PasteboardTest, ReadsReportAMissingOrSilentOwner) {
  PasteboardFailure failure{};
  EXPECT_TRUE(board_->types(&failure).empty());
  EXPECT_EQ(failure, PasteboardFailure::noOwner);
  EXPECT_FALSE(board_->data("UTF8_STRING", &failure));
  EXPECT_EQ(failure, PasteboardFailure::noOwner);

  auto quick = Pasteboard::open(xvfb_->display(), Pasteboard::generalName, std::chrono::milliseconds(300));
  ASSERT_TRUE(quick);
  SilentOwner silent(xvfb_->display());
  failure = {};
  EXPECT_TRUE(quick->types(&failure).empty());
  EXPECT_EQ(failure, PasteboardFailure::timedOut);
  EXPECT_FALSE(quick->string(&failure));
  EXPECT_EQ(failure, PasteboardFailure::timedOut);

  // Still serving: a write of ours is read by the other pasteboard.
  quick->prepareForNewContents();
  PasteboardItem item;
  item.setString("after the silence");
  ASSERT_TRUE(quick->writeObjects({item}));
  EXPECT_EQ(board_->string(), "after the silence");
}

TEST_F(PasteboardTest, ALostDisplayFailsEveryCall) {
  xvfb_.reset();
  EXPECT_TRUE(eventually([&] { return !board_->connected(); }));
  PasteboardFailure failure{};
  EXPECT_TRUE(board_->types(&failure).empty());
  EXPECT_EQ(failure, PasteboardFailure::noDisplay);
  EXPECT_FALSE(board_->data("UTF8_STRING", &failure));
  EXPECT_EQ(failure, PasteboardFailure::noDisplay);
  EXPECT_FALSE(board_->writeObjects({PasteboardItem{}}));
}

TEST(PasteboardWithoutDisplayTest, OpeningFailsCleanly) {
  PasteboardFailure failure{};
  EXPECT_FALSE(Pasteboard::open(":4711", Pasteboard::generalName, std::chrono::milliseconds(300), &failure));
  EXPECT_EQ(failure, PasteboardFailure::noDisplay);
}

}  // namespace
}  // namespace velmoria::platform
