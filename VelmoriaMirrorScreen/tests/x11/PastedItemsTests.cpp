// Reading what is pasted from the X clipboard, as the clipboard sheet does
// on its worker thread, while this program owns the clipboard and answers
// from its main thread: only what is sent is read.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "VelmoriaMirrorScreen/Clipboard/ClipboardLoad.h"
#include "VelmoriaMirrorScreen/Clipboard/PastedItems.h"
#include "VelmoriaPlatform/Pasteboard/Pasteboard.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardError.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria::screentest {
namespace {

using screen::PastedItems;

// Clipboard contents that note every type another client asks it for.
class RecordingMimeData final : public QMimeData {
 public:
  // Returns a copy made under the lock, so a test can go through the list while requests may still
  // be adding to it.
  QStringList asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 protected:
  // QMimeData's own getters, such as data() and text(), come through here, so a type is noted
  // whenever its data is fetched, while merely listing the formats notes nothing. Repeats are
  // kept: a type fetched twice appears twice. The lock covers only the note, not the base class's
  // lookup.
  QVariant retrieveData(const QString& type, QMetaType preferred) const override {
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(type);
    }
    return QMimeData::retrieveData(type, preferred);
  }

 private:
  // Mutable, like the list it guards, because retrieveData() is const in the base class and still
  // has to write.
  mutable std::mutex mutex_;
  mutable QStringList asked_;
};

// Returns the encoded file rather than the image, so tests can compare what arrives byte for byte.
QByteArray pictureFile(const char* format, Qt::GlobalColor colour) {
  QImage picture(24, 16, QImage::Format_RGB32);
  picture.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, format).write(picture);
  return bytes;
}

// Runs `read` on a thread of its own while the main thread answers the
// clipboard's requests; its result or its failure.
struct ReadOutcome {
  std::optional<PastedItems> items;
  // Set only by a PasteboardError, in which case items stays empty. Any other exception would
  // leave the thread's function and terminate the program.
  std::optional<platform::PasteboardFailure> failure;
};
// The reader thread writes outcome and the main thread touches it only after join(), so outcome
// itself needs no lock.
ReadOutcome readOffTheMainThread(const screen::PastedItemsReader& read) {
  ReadOutcome outcome;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    try {
      outcome.items = read();
    } catch (const platform::PasteboardError& error) {
      outcome.failure = error.kind();
    }
    // Reached after a caught failure too, so a failed read ends the wait at once instead of using
    // up the timeout.
    done = true;
  });
  // qWaitFor keeps processing events, which is what lets this program answer the reader's
  // requests. Joining straight away would block the very thread the read depends on.
  const bool finished = QTest::qWaitFor([&] { return done.load(); }, 15000);
  // Joined even after a timeout: the thread refers to locals of this function, and destroying a
  // joinable std::thread terminates the program.
  reader.join();
  EXPECT_TRUE(finished);
  return outcome;
}

class PastedItemsTest : public ::testing::Test {
 protected:
  void SetUp() override { VELMORIA_REQUIRE_X(); }
  void TearDown() override { QGuiApplication::clipboard()->clear(); }

  // Offers `data` on the clipboard; the clipboard owns it.
  static void offer(RecordingMimeData* data) {
    // The clipboard deletes the data when it is replaced or cleared, so a test may call asked() on
    // its pointer only until the next offer or TearDown.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    uitest::syncWithServer();
  }
};

TEST_F(PastedItemsTest, OnlyTheFirstImageOfferedIsReadAndNothingElse) {
  auto* data = new RecordingMimeData;
  const QByteArray bmp = pictureFile("bmp", Qt::darkCyan);
  data->setData(QStringLiteral("image/bmp"), bmp);
  data->setData(QStringLiteral("image/png"), pictureFile("png", Qt::red));
  data->setData(QStringLiteral("image/jpeg"), pictureFile("jpeg", Qt::blue));
  offer(data);

  const ReadOutcome outcome = readOffTheMainThread(screen::clipboardReader());
  ASSERT_TRUE(outcome.items) << "the read failed";
  EXPECT_FALSE(outcome.items->text.has_value());
  ASSERT_TRUE(outcome.items->image.has_value());
  EXPECT_EQ(outcome.items->image->first, QStringLiteral("image/bmp"));
  EXPECT_EQ(outcome.items->image->second, bmp);
  // Compares the whole list, so a second fetch of the BMP would fail here just as a fetch of the
  // PNG or JPEG would.
  EXPECT_EQ(data->asked(), QStringList{QStringLiteral("image/bmp")})
      << "types other than the one sent were read: " << data->asked().join(u',').toStdString();
}

TEST_F(PastedItemsTest, TextWinsAndNoImageIsReadBesideIt) {
  auto* data = new RecordingMimeData;
  // The image is added before the text, so text that merely won by coming first in the offer would
  // not pass.
  data->setData(QStringLiteral("image/png"), pictureFile("png", Qt::red));
  data->setText(QStringLiteral("words, not pictures"));
  offer(data);

  const ReadOutcome outcome = readOffTheMainThread(screen::clipboardReader());
  ASSERT_TRUE(outcome.items);
  EXPECT_EQ(outcome.items->text, QStringLiteral("words, not pictures"));
  EXPECT_FALSE(outcome.items->image.has_value());
  // Only image types are ruled out, since text may be asked for under more than one type name.
  for (const QString& asked : data->asked()) {
    EXPECT_FALSE(asked.startsWith(QStringLiteral("image/"))) << asked.toStdString();
  }
}

TEST_F(PastedItemsTest, DataOverItsLimitIsNotReadWhole) {
  struct Case {
    const char* name;
    std::function<void(RecordingMimeData&)> fill;
  };
  // Both values exceed the 64-byte limits below. The text is 100 one-byte characters; a PNG spends
  // 57 bytes on its signature and its header, data and end chunks, and 6 more on the zlib wrapper,
  // before any compressed pixels.
  const std::vector<Case> cases = {
      {"text", [](RecordingMimeData& data) { data.setText(QString(100, u'a')); }},
      {"image",
       [](RecordingMimeData& data) {
         data.setData(QStringLiteral("image/png"), pictureFile("png", Qt::red));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* data = new RecordingMimeData;
    c.fill(*data);
    offer(data);
    // Reads through PastedItems directly, because the small limits have to be passed in. The
    // pasteboard is opened inside the lambda and so on the reader thread.
    const ReadOutcome outcome = readOffTheMainThread([] {
      const auto pasteboard = platform::Pasteboard::open({}, platform::Pasteboard::generalName);
      return PastedItems::read(*pasteboard, {.textBytes = 64, .imageBytes = 64});
    });
    // A read that succeeds leaves failure empty, which compares unequal and fails the case.
    EXPECT_EQ(outcome.failure, platform::PasteboardFailure::tooLarge);
  }
}

}  // namespace
}  // namespace velmoria::screentest
