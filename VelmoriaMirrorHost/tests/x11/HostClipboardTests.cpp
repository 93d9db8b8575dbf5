/*
 * Checks how the host's clipboard reads, converts, refuses and writes contents that other X
 * clients share with it on a private Xvfb server. The contents come from a second pasteboard, from
 * xclip, or from scripted owners that refuse or stay silent. Reading gives a value, no value or a
 * thrown rejection, which the helpers turn into a comparable kind. Writing takes the change count
 * the caller last saw and a callback that may still refuse, so the tests read the count before
 * they let anything else touch the clipboard.
 */
#include "VelmoriaMirrorHost/Clipboard/SystemHostClipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Pasteboard/tests/support/ImageFiles.h"
#include "VelmoriaPlatform/Pasteboard/tests/x11/support/ClipboardPeers.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using platform::Pasteboard;
using platform::PasteboardImage;
using platform::PasteboardItem;
using testsupport::ClipboardManager;
using testsupport::eventually;
using testsupport::ScratchFolder;
using testsupport::ScriptedOwner;
using testsupport::SilentOwner;
using testsupport::Xclip;
using Kind = MirrorClipboardRejection::Kind;

// Makes an opaque noise picture that is the same for the same seed. Noise hardly compresses, so
// the size of the PNG follows from the dimensions, about three bytes a pixel.
Bytes pngOf(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  PasteboardImage image{width, height, Bytes(std::size_t{width} * height * 4)};
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // Each fourth byte is the alpha value. The others take the top byte of the state, since the
    // low bits of such a generator repeat after short periods.
    image.rgba[i] = i % 4 == 3 ? 0xff : static_cast<std::uint8_t>(state >> 24);
  }
  return *image.encodePNG();
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A 2 × 1 BMP: red, then blue.
Bytes smallBmp() {
  // Two pixels take 6 bytes and the row is padded to 8. The header values used here fit in one
  // byte, so setting the lowest byte of each little-endian field is enough.
  Bytes file(54 + 8, 0);
  file[0] = 'B';
  file[1] = 'M';
  file[10] = 54;
  file[14] = 40;
  file[18] = 2;
  file[22] = 1;
  file[26] = 1;
  file[28] = 24;
  // Blue comes first in a BMP pixel: 0, 0, 255 is red and 255, 0, 0 is blue. The last two bytes
  // are padding.
  const std::uint8_t row[] = {0, 0, 255, 255, 0, 0, 0, 0};
  std::copy(std::begin(row), std::end(row), file.begin() + 54);
  return file;
}

class HostClipboardTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(320, 240, "clipboard tests")) return;
    // The host's pasteboard, as HostServices opens it, and another application's.
    hostBoard_ = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
    // Replaces the clipboard made without a pasteboard when the fixture was constructed.
    // hostBoard_ is the same pasteboard underneath, through which the tests see the types and the
    // change count the host sees.
    board_ = SystemHostClipboard::general(hostBoard_);
    other_ = Pasteboard::open(xvfb_->display(), Pasteboard::generalName);
  }

  // Another application puts `item` on the clipboard.
  void otherWrites(const PasteboardItem& item) {
    // Contents are announced first and written second, the two steps another application takes.
    other_->prepareForNewContents();
    ASSERT_TRUE(other_->writeObjects({item}));
  }

  // xclip offers `file` as `type`, once it owns the clipboard.
  std::unique_ptr<testsupport::ChildProcess> xclipOffers(const std::string& type, const Bytes& file) {
    // The count is read before xclip starts. Waiting for it to rise keeps a test from reading what
    // the previous owner offered. The caller holds on to the returned process, because an X
    // selection is served by its owner for as long as it is read.
    const auto before = hostBoard_->changeCount();
    auto xclip = Xclip::offer(*xvfb_, scratch_, type, file);
    EXPECT_TRUE(eventually([&] { return hostBoard_->changeCount() > before; }))
        << "xclip did not offer " << type;
    return xclip;
  }

  Kind readRejection() { return readRejection(board_); }

  // Takes the clipboard as a parameter, so that a reader with a longer timeout can be tested too.
  static Kind readRejection(const SystemHostClipboard& board) {
    try {
      board.read();
    } catch (const MirrorClipboardRejection& rejection) {
      return rejection.kind();
    }
    ADD_FAILURE() << "read() did not throw";
    // Returned after the failure has been recorded, just to give the function a value.
    return Kind::tooLarge;
  }

  // What refuses the clipboard's value: read() itself or, for a PNG that
  // it passes on as it is, the value's encoding.
  Kind refusal() {
    try {
      // No value at all also ends in the failure below: the caller expects a refusal, and an empty
      // clipboard is not one.
      if (const auto value = board_.read()) value->encoded();
    } catch (const MirrorClipboardRejection& rejection) {
      return rejection.kind();
    }
    ADD_FAILURE() << "the value was not refused";
    return Kind::tooLarge;
  }

  std::shared_ptr<Pasteboard> hostBoard_;
  std::shared_ptr<Pasteboard> other_;
  SystemHostClipboard board_ = SystemHostClipboard::general(nullptr);
  ScratchFolder scratch_;
};

TEST_F(HostClipboardTest, ReadsTextFirstThenPngThenOtherImagesReencoded) {
  const Bytes png = pngOf(8, 8, 1);
  PasteboardItem item;
  // The image is added before the text, so the text wins by its kind and not by its place in the
  // item.
  item.setData("image/png", png);
  item.setString("words win");
  otherWrites(item);
  EXPECT_EQ(board_.read(), MirrorClipboardValue::text("words win"));

  // An empty string does not count as text: the PNG comes, byte for byte.
  item.setString("");
  otherWrites(item);
  EXPECT_EQ(board_.read(), MirrorClipboardValue::png(png));

  // Only a BMP: re-encoded as a PNG that passes the checker.
  PasteboardItem bmpOnly;
  bmpOnly.setData("image/bmp", smallBmp());
  otherWrites(bmpOnly);
  const auto value = board_.read();
  ASSERT_TRUE(value);
  // std::get throws if the value is a text, which fails the test as well.
  const auto& reencoded = std::get<MirrorClipboardValue::Png>(value->value).data;
  EXPECT_NO_THROW(verifyClipboardPNG(reencoded));
  const auto pixels = PasteboardImage::decode(reencoded);
  ASSERT_TRUE(pixels);
  // Red and blue in the order of the BMP's row, now as RGBA with full alpha.
  EXPECT_EQ(pixels->rgba, (Bytes{255, 0, 0, 255, 0, 0, 255, 255}));
}

// Each image type, offered by another X client, arrives as a PNG that the
// checker accepts, of the picture the file holds; a PNG arrives as it is.
TEST_F(HostClipboardTest, EachImageTypeOfferedByAnotherClientArrivesAsAPngOfItsPicture) {
  if (!Xclip::available()) GTEST_SKIP() << "xclip is not installed";
  const PasteboardImage picture = testsupport::quarters(35, 18, true);
  // The same picture without transparency, which is what the JPEG, GIF and BMP cases are expected
  // to give; the PNG, TIFF and WebP cases are compared with the original.
  const PasteboardImage opaque = testsupport::opaque(picture);
  struct Case {
    const char* type;
    Bytes file;
    PasteboardImage expected;
    int tolerance = 0;  // lossy: only the middle of each quarter, within this
  };
  const Case cases[] = {
      {"image/png", testsupport::pngOf(picture), picture},
      {"image/jpeg", testsupport::jpegOf(picture), opaque, 12},
      {"image/tiff", testsupport::pixbufFileOf(picture, "tiff"), picture},
      {"image/gif", testsupport::gifOf({opaque}), opaque},
      {"image/bmp", testsupport::pixbufFileOf(picture, "bmp"), opaque},
      {"image/webp", testsupport::webpOf(picture, false), picture, 12},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.type;
    const auto xclip = xclipOffers(c.type, c.file);
    // Makes sure that xclip's single type is what the host sees, so the value read next was made
    // from this file and no other format.
    ASSERT_EQ(hostBoard_->types(), std::vector<std::string>{c.type});
    const auto value = board_.read();
    ASSERT_TRUE(value) << c.type;
    const auto& png = std::get<MirrorClipboardValue::Png>(value->value).data;
    EXPECT_NO_THROW(verifyClipboardPNG(png)) << c.type;
    if (std::string(c.type) == "image/png") {
      EXPECT_TRUE(png == c.file) << "a PNG is passed on unchanged";
    }
    const auto pixels = PasteboardImage::decode(png);
    ASSERT_TRUE(pixels) << c.type;
    // An empty description means no difference. The last argument limits the comparison to the
    // middle of the quarters for the two lossy cases.
    EXPECT_EQ(testsupport::pixelDifference(*pixels, c.expected, c.tolerance, c.tolerance > 0), "") << c.type;
  }
}

// Offered by another X client: a truncated file is denied; a header that
// claims one row more than the pixel limit, and a file over the 64 MiB input
// limit (a TIFF of exactly the most pixels allowed), are too large.
TEST_F(HostClipboardTest, ImageFilesThatCannotBeSentAreRefusedByKind) {
  if (!Xclip::available()) GTEST_SKIP() << "xclip is not installed";
  using Format = PasteboardImage::Format;
  const std::pair<Format, const char*> formats[] = {
      {Format::png, "image/png"}, {Format::jpeg, "image/jpeg"}, {Format::webp, "image/webp"},
      {Format::bmp, "image/bmp"}, {Format::gif, "image/gif"},   {Format::tiff, "image/tiff"}};
  for (const auto& [format, type] : formats) {
    const Bytes whole = testsupport::fileOf(format, testsupport::quarters(64, 64));
    // Six tenths of the file keep its beginning, so the format is still recognised, and lose the
    // rest of the picture data.
    const Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 6 / 10));
    auto xclip = xclipOffers(type, truncated);
    // refusal() and not readRejection(): read() passes a PNG on unread, so a damaged one is
    // refused when the value is encoded.
    EXPECT_EQ(refusal(), Kind::denied) << type << " truncated";
    // The new xclip takes the clipboard over while the old process is still held; the old one is
    // let go at the assignment.
    xclip = xclipOffers(type, testsupport::claimingSize(format, whole, 4097, 4096));
    EXPECT_EQ(refusal(), Kind::tooLarge) << type << " claiming 4097 × 4096";
  }

  // 4096 × 4096 pixels of four bytes are 67,108,864 bytes, exactly 64 MiB, and the TIFF's own
  // structure comes on top. The pixel limit is met, so the refusal is due to the file's length.
  const Bytes largest = testsupport::tiffOf(testsupport::quarters(4096, 4096));
  ASSERT_GT(largest.size(), SystemHostClipboard::maxImageInputBytes);
  // Over 64 MiB come in pieces, and on a busy machine the next piece can
  // take longer than the host's two seconds: this reader waits longer.
  const auto patient = SystemHostClipboard::general(
      Pasteboard::open(xvfb_->display(), Pasteboard::generalName, std::chrono::seconds(30)));
  const auto xclip = xclipOffers("image/tiff", largest);
  EXPECT_EQ(readRejection(patient), Kind::tooLarge);
}

TEST_F(HostClipboardTest, ImageTypesAreTriedInTheOwnersOrder) {
  // The first image type that yields data decides, even when a later one
  // would have decoded.
  {
    // The JPEG is listed but refused, so the next type is asked for. The BMP yields data and
    // decides; the broken GIF behind it does no harm.
    ScriptedOwner owner(
        xvfb_->display(),
        {{"image/jpeg", std::nullopt}, {"image/bmp", smallBmp()}, {"image/gif", Bytes{'G', 'I', 'F'}}});
    const auto value = board_.read();
    ASSERT_TRUE(value);
    // The value equals a direct re-encoding of the same BMP, which shows which of the three types
    // was used.
    EXPECT_EQ(std::get<MirrorClipboardValue::Png>(value->value).data,
              SystemHostClipboard::reencodeImage(smallBmp()));
  }
  {
    // The same two files in the other order: the GIF yields data first, and as it cannot be
    // decoded the read is denied without trying the BMP.
    ScriptedOwner owner(xvfb_->display(), {{"image/gif", Bytes{'G', 'I', 'F'}}, {"image/bmp", smallBmp()}});
    EXPECT_EQ(readRejection(), Kind::denied);
  }
}

TEST_F(HostClipboardTest, RefusedContentsAreDeniedAndNothingSendableIsNoValue) {
  struct Case {
    const char* name;
    ScriptedOwner::Script script;
    // Listed contents that cannot be had are a rejection; a clipboard with nothing the host could
    // send is no value. The viewer's side can tell the two apart.
    std::optional<Kind> rejection;  // none: read() gives no value
  };
  const Case cases[] = {
      {"string listed but refused, PNG present",
       {{"UTF8_STRING", std::nullopt}, {"image/png", pngOf(2, 2, 3)}},
       Kind::denied},
      {"PNG listed but refused", {{"image/png", std::nullopt}}, Kind::denied},
      {"images listed, none hands out data",
       {{"image/png", std::nullopt}, {"image/tiff", std::nullopt}},
       Kind::denied},
      {"undecodable image", {{"image/x-portable-anymap", bytesOf("P6 1 1 255 abc")}}, Kind::denied},
      {"only other types",
       {{"application/x-thing", bytesOf("x")}, {"text/uri-list", bytesOf("file:///a")}},
       std::nullopt},
      {"nothing listed", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The owner lives for one round, so the next case starts without the previous one's contents.
    ScriptedOwner owner(xvfb_->display(), c.script);
    if (c.rejection) {
      EXPECT_EQ(readRejection(), *c.rejection) << c.name;
    } else {
      EXPECT_EQ(board_.read(), std::nullopt) << c.name;
    }
  }

  // Nobody owning the clipboard at all is an empty one.
  EXPECT_EQ(board_.read(), std::nullopt);
}

TEST_F(HostClipboardTest, OversizedValuesAreReturnedOrRefusedByTheirLimits) {
  // A text over 65,536 bytes comes back whole; the caller's encoding refuses it.
  const std::string text(70'000, 'a');
  PasteboardItem item;
  item.setString(text);
  otherWrites(item);
  const auto value = board_.read();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->value, MirrorClipboardValue::text(text).value);
  // The limit on text is applied by encoded() and not by read(), so the same value can be read and
  // still be refused.
  EXPECT_THROW(value->encoded(), MirrorClipboardRejection);

  // An image over the pixel limit is refused from its header alone.
  Bytes bmp = smallBmp();
  // 5000 × 5000 is 25,000,000 pixels, above the 16,777,216 of 4096 × 4096. The file still holds
  // one short row, so the refusal cannot come from decoded data.
  const std::uint32_t side = 5000;
  std::memcpy(bmp.data() + 18, &side, 4);
  std::memcpy(bmp.data() + 22, &side, 4);
  PasteboardItem big;
  big.setData("image/bmp", bmp);
  otherWrites(big);
  EXPECT_EQ(readRejection(), Kind::tooLarge);
}

TEST_F(HostClipboardTest, AnOwnerThatNeverAnswersIsDenied) {
  SilentOwner silent(xvfb_->display());
  // The read gives up when the pasteboard's own timeout runs out and reports this as a refusal,
  // not as an empty clipboard.
  EXPECT_EQ(readRejection(), Kind::denied);
}

TEST_F(HostClipboardTest, WritesTextAndALargePngThatOtherClientsReadBack) {
  if (!Xclip::available()) GTEST_SKIP() << "xclip is not installed";
  const std::string text = "from the viewer ✓";
  auto before = board_.changeCount();
  // The write goes ahead because the count is still `before` and the callback agrees.
  EXPECT_EQ(board_.write(MirrorClipboardValue::text(text), before, [] { return true; }),
            MirrorClipboardContent::written());
  // One write counts as one change. The caller can therefore take the new count as its own and
  // notice later changes by others.
  EXPECT_EQ(board_.changeCount(), before + 1);
  EXPECT_EQ(Xclip::read(*xvfb_, scratch_, "UTF8_STRING"), bytesOf(text));
  EXPECT_EQ(other_->string(), text);

  // About 1 MiB: served in INCR pieces, read back exactly.
  const Bytes png = pngOf(580, 580, 9);
  ASSERT_GT(png.size(), 1'000'000u);
  ASSERT_LE(png.size(), 1'048'576u);
  EXPECT_EQ(board_.write(MirrorClipboardValue::png(png), board_.changeCount(), [] { return true; }),
            MirrorClipboardContent::written());
  const auto read = Xclip::read(*xvfb_, scratch_, "image/png");
  ASSERT_TRUE(read);
  // Compared as a bool with the size as the message, so a mismatch does not print a million bytes.
  EXPECT_TRUE(*read == png) << read->size() << " bytes read";
  // And through the host's own read, as a viewer's request would.
  EXPECT_EQ(board_.read(), MirrorClipboardValue::png(png));
}

TEST_F(HostClipboardTest, AWriteAfterAnotherChangeOrForAStaleCallerLeavesTheClipboardAlone) {
  // Read before the other application writes, so the count is out of date when the host's write
  // presents it.
  const auto expected = board_.changeCount();
  PasteboardItem item;
  item.setString("theirs");
  otherWrites(item);
  EXPECT_EQ(board_.write(MirrorClipboardValue::text("mine"), expected, [] { return true; }),
            MirrorClipboardContent::changed());
  EXPECT_EQ(other_->string(), "theirs");

  bool asked = false;
  const auto now = board_.changeCount();
  EXPECT_EQ(board_.write(MirrorClipboardValue::text("mine"), now,
                         [&] {
                           // Records the question, so the refusal is known to come from the
                           // callback: the count was up to date this time.
                           asked = true;
                           return false;
                         }),
            MirrorClipboardContent::denied());
  EXPECT_TRUE(asked);
  // The callback is asked before the clipboard is touched; clearing it first would lose the other
  // application's text even though the write was refused.
  EXPECT_EQ(board_.changeCount(), now) << "the clipboard was not cleared";
  EXPECT_EQ(other_->string(), "theirs");
}

TEST_F(HostClipboardTest, AFailedWriteStepIsReported) {
  bool called = false;
  // Stands in for the step that hands the item to the pasteboard. It checks that a PNG is offered
  // as one representation of its own type, and returns false to make the write fail.
  const SystemHostClipboard failing(hostBoard_, [&](Pasteboard&, const PasteboardItem& item) {
    called = true;
    EXPECT_EQ(item.representations.size(), 1u);
    EXPECT_EQ(item.representations.front().type, "image/png");
    return false;
  });
  EXPECT_EQ(
      failing.write(MirrorClipboardValue::png(pngOf(2, 2, 4)), failing.changeCount(), [] { return true; }),
      MirrorClipboardContent::writeFailed());
  // Without this, the checks inside the step would pass unnoticed if it were not run.
  EXPECT_TRUE(called);
}

TEST_F(HostClipboardTest, TextOfferedOnlyAsStringOrTextIsRead) {
  // 0xfc is ü in Latin-1, the encoding of the STRING target. In UTF-8 the same letter takes two
  // bytes, so handing the bytes on unchanged would fail the comparison.
  const Bytes latin1{'Z', 0xfc, 'r', 'i', 'c', 'h'};
  const std::string utf8 = "Z\u00fcrich";
  {
    ScriptedOwner owner(xvfb_->display(), {{"STRING", latin1}});
    EXPECT_EQ(board_.read(), MirrorClipboardValue::text(utf8));
  }
  {
    // TEXT counts as text as well and comes before the PNG beside it.
    ScriptedOwner owner(xvfb_->display(), {{"TEXT", bytesOf(utf8)}, {"image/png", pngOf(2, 2, 5)}});
    EXPECT_EQ(board_.read(), MirrorClipboardValue::text(utf8));
  }
  {
    ScriptedOwner owner(xvfb_->display(), {{"STRING", std::nullopt}, {"image/png", pngOf(2, 2, 5)}});
    EXPECT_EQ(readRejection(), Kind::denied) << "listed text that is refused is not skipped for the PNG";
  }
}

TEST_F(HostClipboardTest, OurTextIsReadByClientsThatAskForOlderTargets) {
  if (!Xclip::available()) GTEST_SKIP() << "xclip is not installed";
  ASSERT_EQ(board_.write(MirrorClipboardValue::text("caf\u00e9"), board_.changeCount(), [] { return true; }),
            MirrorClipboardContent::written());
  // é is the single byte 0xe9 in STRING and two bytes in text/plain, so the text is converted for
  // the target that is asked for.
  EXPECT_EQ(Xclip::read(*xvfb_, scratch_, "STRING"), (Bytes{'c', 'a', 'f', 0xe9}));
  EXPECT_EQ(Xclip::read(*xvfb_, scratch_, "text/plain"), bytesOf("caf\u00e9"));
}

TEST_F(HostClipboardTest, WritesHoldWithAClipboardManagerRunning) {
  ClipboardManager manager(xvfb_->display());
  for (const char* text : {"one", "two", "three"}) {
    // The viewer's put began here.
    const std::int64_t began = board_.changeCount();
    ASSERT_EQ(board_.write(MirrorClipboardValue::text(text), began, [] { return true; }),
              MirrorClipboardContent::written())
        << text << ": the manager keeping the last value is no change";
    // The manager takes a copy of each value and offers it itself. Both waits let it finish, so
    // the checks after them look at the clipboard with the manager involved.
    ASSERT_TRUE(eventually([&] { return manager.kept() == bytesOf(text); })) << text;
    ASSERT_TRUE(eventually([&] { return other_->types() == std::vector<std::string>{"UTF8_STRING"}; }));
    EXPECT_EQ(board_.read(), MirrorClipboardValue::text(text)) << "the write was not lost";
    // The manager's activity is not counted; otherwise the next write with a count taken before it
    // would be refused as changed.
    EXPECT_EQ(board_.changeCount(), began + 1);
  }
}

}  // namespace
}  // namespace velmoria
