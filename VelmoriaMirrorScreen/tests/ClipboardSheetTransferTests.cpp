// The clipboard sheet's model against a stand-in for the display controller
// that records each exchange and lets the test finish it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <vector>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardSheetTransfer.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardError.h"

namespace velmoria::screen {
namespace {

using E = MirrorViewerClipboardError;
using Transfer = ClipboardSheetTransfer;

// Waits until every load has ended, then delivers what they posted back.
void finishLoads() {
  // The order matters: a load has posted its result for certain only once the pool is idle, so
  // delivering events first could miss one. This relies on the loads running in the global thread
  // pool.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Plays the display controller. No exchange ends by itself: its completion waits in `pending`
// until the test calls finish(), which lets a test look at the state in between. The callbacks
// capture `this`, so a StandIn must stay in place and outlive its transfer; the tests declare it
// first for that reason.
struct StandIn {
  bool available = true;
  int cancels = 0;
  // One entry for each exchange started: a value for a send, nullopt for a fetch.
  std::vector<std::optional<MirrorClipboardValue>> sent;
  std::vector<Transfer::Completion> pending;

  Transfer::Callbacks callbacks() {
    // Read anew at each question, so a test can take the clipboard away halfway by changing the
    // flag.
    return {[this] { return available; },
            [this](std::optional<MirrorClipboardValue> value, Transfer::Completion completion) {
              sent.push_back(std::move(value));
              pending.push_back(std::move(completion));
            },
            [this] { ++cancels; }};
  }
  void finish(Transfer::ExchangeResult result) {
    ASSERT_FALSE(pending.empty());
    // Finishes the oldest exchange. The completion leaves the list before it runs, so that a new
    // exchange started from inside it could be added without disturbing the one running.
    auto completion = std::move(pending.front());
    pending.erase(pending.begin());
    completion(std::move(result));
  }
};

// Readers of what is pasted, as the clipboard's would find it.
PastedItemsReader reading(PastedItems items) {
  // The reader owns its items, because it runs later on another thread, when the caller's copy may
  // be gone.
  return [items = std::move(items)] { return items; };
}

PastedItems textItems(QString value) {
  PastedItems items;
  items.text = std::move(value);
  return items;
}
PastedItemsReader text(QString value) {
  return reading(textItems(std::move(value)));
}

// One flat colour at 40 × 30: the size is what the tests recognise after the image has been
// converted.
PastedItems imageItems(const char* format) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(picture);
  PastedItems items;
  items.image.emplace(QStringLiteral("image/") + format, bytes);
  return items;
}
PastedItemsReader image(const char* format) {
  return reading(imageItems(format));
}

// Waits until the pasted items have been loaded and the outcome handled.
bool loaded(const Transfer& transfer) {
  // qWaitFor keeps the event loop turning, without which the outcome posted back to this thread
  // would not arrive. After 5 seconds it gives up and returns false.
  return QTest::qWaitFor([&] { return !transfer.isPreparing(); }, 5000);
}

TEST(ClipboardSheetTransfer, TextUpTo65536Utf8BytesIsSentAndOneMoreIsTooLarge) {
  // "é" is two bytes in UTF-8: the limit counts bytes, not characters.
  struct Case {
    QString text;
    bool sent;
  };
  // 32,768 times "é" is 65,536 bytes and just fits; one more "a" makes 65,537 bytes and is
  // refused, although that is only 32,769 characters.
  const std::vector<Case> cases = {
      {QString(65'536, u'a'), true},
      {QString(32'768, QChar(0xE9)), true},
      {QString(65'537, u'a'), false},
      {QString(32'768, QChar(0xE9)) + u'a', false},
  };
  for (const Case& c : cases) {
    StandIn standIn;
    Transfer transfer(standIn.callbacks());
    transfer.send(text(c.text));
    // Busy starts with send() itself, before anything has been read, and lasts through the load
    // and the exchange.
    EXPECT_TRUE(transfer.busy());
    ASSERT_TRUE(loaded(transfer));
    if (!c.sent) {
      // The size is judged before the controller is asked, so a text that is too large starts no
      // exchange.
      EXPECT_TRUE(standIn.sent.empty());
      EXPECT_FALSE(transfer.busy());
      EXPECT_EQ(transfer.notice(), "clipboardTooLarge");
      continue;
    }
    ASSERT_EQ(standIn.sent.size(), 1u);
    EXPECT_EQ(standIn.sent[0], MirrorClipboardValue::text(c.text.toStdString()));
    EXPECT_TRUE(transfer.busy());
    // A send that succeeds brings no value back, hence nullopt.
    standIn.finish(Transfer::ExchangeResult::success(std::nullopt));
    EXPECT_FALSE(transfer.busy());
    EXPECT_EQ(transfer.notice(), "clipboardSent");
  }
}

TEST(ClipboardSheetTransfer, ImagesGoAsPngAndTextWinsOverAnyImage) {
  StandIn standIn;
  Transfer transfer(standIn.callbacks());
  transfer.send(image("jpeg"));
  ASSERT_TRUE(loaded(transfer));
  ASSERT_EQ(standIn.sent.size(), 1u);
  const auto* png = std::get_if<MirrorClipboardValue::Png>(&standIn.sent[0]->value);
  ASSERT_NE(png, nullptr);
  QImage received;
  ASSERT_TRUE(received.loadFromData(png->data.data(), int(png->data.size()), "png"));
  EXPECT_EQ(received.size(), QSize(40, 30));
  // The first exchange has to end before the next send, which a busy transfer would ignore.
  standIn.finish(Transfer::ExchangeResult::success(std::nullopt));

  PastedItems both = imageItems("png");
  both.text = QStringLiteral("words");
  transfer.send(reading(both));
  ASSERT_TRUE(loaded(transfer));
  ASSERT_EQ(standIn.sent.size(), 2u);
  EXPECT_EQ(standIn.sent[1], MirrorClipboardValue::text("words"));
}

TEST(ClipboardSheetTransfer, LoadingFailuresAndRefusalsShowTheirNotice) {
  struct Case {
    const char* name;
    PastedItemsReader read;
    std::string_view notice;
  };
  // Claims to be a PNG, but its bytes do not decode: the type name alone is not enough.
  PastedItems garbage;
  garbage.image.emplace(QStringLiteral("image/png"), QByteArray("not a picture"));
  // Throws from inside the reader, so on the loading thread; the transfer has to turn the
  // exception into a notice.
  const auto failing = [](platform::PasteboardFailure failure) -> PastedItemsReader {
    return [failure]() -> PastedItems { throw platform::PasteboardError(failure); };
  };
  using F = platform::PasteboardFailure;
  // An owner that is absent, refuses or stays silent gives the same notice as nothing usable. A
  // local timeout is therefore "clipboardDenied", while a timeout of the remote computer, further
  // down, is "clipboardTimedOut".
  const std::vector<Case> cases = {
      {"nothing pasted", reading(PastedItems{}), "clipboardDenied"},
      {"not a picture", reading(garbage), "clipboardDenied"},
      {"nobody owns the clipboard", failing(F::noOwner), "clipboardDenied"},
      {"the owner refuses", failing(F::refused), "clipboardDenied"},
      {"the owner does not answer", failing(F::timedOut), "clipboardDenied"},
      {"more than the limit", failing(F::tooLarge), "clipboardTooLarge"},
      {"no X server", failing(F::noDisplay), "clipboardUnavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn standIn;
    Transfer transfer(standIn.callbacks());
    transfer.send(c.read);
    ASSERT_TRUE(loaded(transfer));
    EXPECT_TRUE(standIn.sent.empty());
    EXPECT_FALSE(transfer.busy());
    EXPECT_EQ(transfer.notice(), c.notice);
  }

  // Each error of the controller has its own notice.
  const std::vector<std::pair<E, std::string_view>> errors = {
      {E::unavailable, "clipboardUnavailable"}, {E::empty, "clipboardEmpty"},
      {E::tooLarge, "clipboardTooLarge"},       {E::denied, "clipboardDenied"},
      {E::changed, "clipboardMacChanged"},      {E::writeFailed, "clipboardWriteFailed"},
      {E::timedOut, "clipboardTimedOut"},       {E::disconnected, "clipboardDisconnected"},
  };
  // Here the load succeeds and the exchange fails. E::changed speaks of the remote clipboard; a
  // change of the local one has its own notice, "clipboardDeviceChanged".
  for (const auto& [error, notice] : errors) {
    StandIn standIn;
    Transfer transfer(standIn.callbacks());
    transfer.send(text("x"));
    ASSERT_TRUE(loaded(transfer));
    standIn.finish(Transfer::ExchangeResult::failure(error));
    EXPECT_EQ(transfer.notice(), notice);
    EXPECT_FALSE(transfer.busy());
  }
}

// The owner of the clipboard may take its time to answer: the window must
// not wait for it.
TEST(ClipboardSheetTransfer, TheClipboardIsReadOffTheMainThread) {
  StandIn standIn;
  Transfer transfer(standIn.callbacks());
  // Atomic because the loading thread writes it and the test's thread reads it.
  std::atomic<QThread*> readOn = nullptr;
  transfer.send([&] {
    readOn = QThread::currentThread();
    return textItems(QStringLiteral("read elsewhere"));
  });
  ASSERT_TRUE(loaded(transfer));
  // Shows that the reader ran at all: a pointer still null would also differ from the main thread
  // and pass the next check.
  EXPECT_NE(readOn.load(), nullptr);
  EXPECT_NE(readOn.load(), QCoreApplication::instance()->thread());
  ASSERT_EQ(standIn.sent.size(), 1u);
  EXPECT_EQ(standIn.sent[0], MirrorClipboardValue::text("read elsewhere"));
}

TEST(ClipboardSheetTransfer, NothingStartsWhileBusyClosedOrUnavailable) {
  StandIn standIn;
  Transfer transfer(standIn.callbacks());
  // A fetch has nothing to load, so its exchange starts within the call and no waiting is needed
  // before the check.
  transfer.fetch([] { return 0u; }, [](const auto&, bool) {});
  ASSERT_EQ(standIn.sent.size(), 1u);
  transfer.send(text("x"));
  transfer.fetch([] { return 0u; }, [](const auto&, bool) {});
  EXPECT_EQ(standIn.sent.size(), 1u);
  // An empty `sent` would not prove that the send was ignored, since a load reaches the controller
  // only later. That no load is under way does.
  EXPECT_FALSE(transfer.isPreparing());

  StandIn unavailable;
  unavailable.available = false;
  Transfer refused(unavailable.callbacks());
  refused.send(text("x"));
  refused.fetch([] { return 0u; }, [](const auto&, bool) {});
  EXPECT_FALSE(refused.busy());
  // A refusal for want of a clipboard is silent: neither busy nor notice changes.
  EXPECT_EQ(refused.notice(), std::nullopt);
  EXPECT_TRUE(unavailable.sent.empty());

  StandIn closedStandIn;
  Transfer closed(closedStandIn.callbacks());
  closed.close();
  closed.send(text("x"));
  closed.fetch([] { return 0u; }, [](const auto&, bool) {});
  EXPECT_FALSE(closed.busy());
  EXPECT_TRUE(closedStandIn.sent.empty());
  // close() cancels even when no exchange is running, but only the first time.
  EXPECT_EQ(closedStandIn.cancels, 1);
  closed.close();
  EXPECT_EQ(closedStandIn.cancels, 1);
}

TEST(ClipboardSheetTransfer, ClosingDropsTheLoadAndEveryLateCompletion) {
  StandIn standIn;
  Transfer transfer(standIn.callbacks());
  transfer.send(image("bmp"));
  EXPECT_TRUE(transfer.isPreparing());
  // The event loop has not run since send(), so the load's outcome cannot have been handled yet,
  // even if its thread is already done.
  transfer.close();
  EXPECT_EQ(standIn.cancels, 1);
  EXPECT_FALSE(transfer.isPreparing());
  // Let the load end and its result arrive: it is dropped.
  finishLoads();
  EXPECT_TRUE(standIn.sent.empty());
  EXPECT_EQ(transfer.notice(), std::nullopt);

  StandIn exchanging;
  Transfer inFlight(exchanging.callbacks());
  inFlight.fetch([] { return 0u; }, [](const auto&, bool) { ADD_FAILURE() << "wrote after close"; });
  inFlight.close();
  EXPECT_EQ(exchanging.cancels, 1);
  // Cancelling does not take the completion back: the controller may still call it, and the value
  // must then go nowhere.
  exchanging.finish(Transfer::ExchangeResult::success(MirrorClipboardValue::text("late")));
  EXPECT_EQ(inFlight.notice(), std::nullopt);
  EXPECT_TRUE(inFlight.busy());  // busy and notice keep their values
}

TEST(ClipboardSheetTransfer, LosingTheClipboardWhileLoadingEndsAtOnce) {
  StandIn standIn;
  Transfer transfer(standIn.callbacks());
  transfer.send(image("bmp"));
  // Changing the flag alone tells the transfer nothing; clipboardLost() is what ends the load.
  standIn.available = false;
  transfer.clipboardLost();
  EXPECT_FALSE(transfer.busy());
  EXPECT_EQ(transfer.notice(), "clipboardUnavailable");
  finishLoads();
  EXPECT_TRUE(standIn.sent.empty());
  // No exchange had started, so there was nothing to cancel at the controller.
  EXPECT_EQ(standIn.cancels, 0);

  // Without a load in progress it changes nothing.
  transfer.clipboardLost();
  EXPECT_EQ(transfer.notice(), "clipboardUnavailable");
}

TEST(ClipboardSheetTransfer, FetchWritesOnlyWhileTheLocalClipboardStaysUnchanged) {
  struct Case {
    MirrorClipboardValue value;
    bool copiedMeanwhile;
    std::string_view notice;
  };
  // Four bytes are no complete picture, but will do: a fetched PNG is written as it came, without
  // decoding.
  const Bytes png = {0x89, 'P', 'N', 'G'};
  const std::vector<Case> cases = {
      {MirrorClipboardValue::text("hello"), false, "clipboardReceived"},
      {MirrorClipboardValue::png(png), false, "clipboardReceived"},
      {MirrorClipboardValue::text("hello"), true, "clipboardDeviceChanged"},
  };
  for (const Case& c : cases) {
    StandIn standIn;
    Transfer transfer(standIn.callbacks());
    // Plays the change counter of the local clipboard; only a difference between two readings
    // matters, not the 7.
    std::uint64_t count = 7;
    std::vector<PasteboardItem> written;
    bool hostOnly = false;
    transfer.fetch([&] { return count; },
                   [&](const std::vector<PasteboardItem>& items, bool currentHostOnly) {
                     written = items;
                     hostOnly = currentHostOnly;
                   });
    ASSERT_EQ(standIn.sent.size(), 1u);
    EXPECT_EQ(standIn.sent[0], std::nullopt);
    // Falls between the start of the fetch and its result. The counter goes from 7 to 8, so the
    // fetched value is dropped rather than written over what was copied meanwhile.
    if (c.copiedMeanwhile) ++count;
    standIn.finish(Transfer::ExchangeResult::success(c.value));
    EXPECT_FALSE(transfer.busy());
    EXPECT_EQ(transfer.notice(), c.notice);
    if (c.copiedMeanwhile) {
      EXPECT_TRUE(written.empty());
      continue;
    }
    ASSERT_EQ(written.size(), 1u);
    ASSERT_EQ(written[0].entries.size(), 1u);
    EXPECT_TRUE(hostOnly);
    const auto& [type, value] = written[0].entries[0];
    if (std::holds_alternative<MirrorClipboardValue::Text>(c.value.value)) {
      EXPECT_EQ(type, utf8TextType);
      EXPECT_EQ(std::get<QString>(value), QStringLiteral("hello"));
    } else {
      EXPECT_EQ(type, pngType);
      EXPECT_EQ(std::get<QByteArray>(value), QByteArray("\x89PNG"));
    }
  }
}

TEST(ClipboardSheetTransfer, FetchWithoutValueOrWithTheClipboardGoneFails) {
  StandIn standIn;
  Transfer transfer(standIn.callbacks());
  transfer.fetch([] { return 0u; }, [](const auto&, bool) { ADD_FAILURE(); });
  standIn.finish(Transfer::ExchangeResult::success(std::nullopt));
  EXPECT_EQ(transfer.notice(), "clipboardEmpty");

  transfer.fetch([] { return 0u; }, [](const auto&, bool) { ADD_FAILURE(); });
  // Availability is asked again when the result arrives, so a value that comes after the clipboard
  // has gone is not written.
  standIn.available = false;
  standIn.finish(Transfer::ExchangeResult::success(MirrorClipboardValue::text("x")));
  EXPECT_EQ(transfer.notice(), "clipboardUnavailable");
  EXPECT_FALSE(transfer.busy());
}

}  // namespace
}  // namespace velmoria::screen
