// The add-device sheet over a host model on a scripted controller: the
// spinner and the disabled copy button while the invitation opens, the
// code and the copy button's two labels once it waits, a fresh link after
// the first expired, and Escape ending the adding.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include "VelmoriaPlatform/TestSupport/Artefacts.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Sheets/AddDeviceSheet.h"
#include "VelmoriaRemote/Sheets/QRImage.h"
#include "VelmoriaRemote/tests/support/HostModelRig.h"
#include "VelmoriaUI/Tokens/Vel.h"

namespace velmoria {
namespace {

using StartError = HostModelController::StartError;

Result<MirrorSessionValues, StartError> openedOn(std::uint16_t port) {
  return Result<MirrorSessionValues, StartError>::success(
      MirrorSessionValues::make(port, {"127.0.0.1"}, std::string("Desk")));
}

class AddDeviceSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.defaults->set(HostModel::enabledKey, true);
    model_ = rig_.make();
    model_->addDevice();
    ASSERT_EQ(model_->phase(), HostModelPhase::opening());
    sheet_ = std::make_unique<AddDeviceSheet>(
        *model_, [this] { return copied_; },
        [this](const QUrl& link) {
          copies_.push_back(link);
          copied_ = link;
        },
        [this] {
          ++cancels_;
          model_->cancelAdding();
        });
    sheet_->show();
  }

  // The invitation's start answered while its session waits.
  QUrl openInvitation(std::uint16_t port) {
    rig_.main->runUntilIdle();
    rig_.controller->waiting = true;
    rig_.controller->answer(openedOn(port));
    EXPECT_TRUE(model_->phase().isWaiting()) << model_->phase().describe();
    return QUrl(QString::fromStdString(model_->phase().link));
  }

  QPushButton* copyButton() const {
    return sheet_->findChild<QPushButton*>(QStringLiteral("copyLinkButton"));
  }
  QWidget* spinner() const { return sheet_->findChild<QWidget*>(QStringLiteral("addDeviceSpinner")); }
  QRImage* code() const { return sheet_->findChild<QRImage*>(QStringLiteral("addDeviceCode")); }

  // The picture and the copy button as they stand.
  void expectOpening() const {
    EXPECT_TRUE(spinner()->isVisible());
    EXPECT_FALSE(code()->isVisible());
    EXPECT_FALSE(copyButton()->isEnabled());
    EXPECT_EQ(copyButton()->text(), QStringLiteral("Copy Link"));
  }
  void expectWaiting(const QUrl& link, const QString& label) const {
    EXPECT_FALSE(spinner()->isVisible());
    EXPECT_TRUE(code()->isVisible());
    EXPECT_EQ(code()->text(), QString::fromStdString(model_->phase().link));
    EXPECT_EQ(QUrl(code()->text()), link);
    EXPECT_TRUE(copyButton()->isEnabled());
    EXPECT_EQ(copyButton()->text(), label);
  }

  testing::HostModelRig rig_;
  std::shared_ptr<HostModel> model_;
  std::optional<QUrl> copied_;
  std::vector<QUrl> copies_;
  int cancels_ = 0;
  std::unique_ptr<AddDeviceSheet> sheet_;
};

TEST_F(AddDeviceSheetTest, CopyingTheLinkAndAFreshLinkAfterItExpired) {
  expectOpening();
  copyButton()->click();  // disabled: nothing to copy yet
  EXPECT_TRUE(copies_.empty());

  const QUrl first = openInvitation(40001);
  expectWaiting(first, QStringLiteral("Copy Link"));
  EXPECT_EQ(sheet_->waitingLink(), first);

  copyButton()->click();
  EXPECT_EQ(copies_, std::vector<QUrl>{first});
  expectWaiting(first, QStringLiteral("Link Copied"));

  // The controller closes the unanswered invitation; the model opens another.
  rig_.controller->waiting = false;
  rig_.controller->publish();
  expectOpening();
  const QUrl second = openInvitation(40002);
  ASSERT_NE(second, first);
  // The copied link is the old one: copy again.
  expectWaiting(second, QStringLiteral("Copy Link"));
  copyButton()->click();
  EXPECT_EQ(copies_, (std::vector<QUrl>{first, second}));
  expectWaiting(second, QStringLiteral("Link Copied"));
}

TEST_F(AddDeviceSheetTest, ALinkCopiedElsewhereShowsOnceTheSheetLooksAgain) {
  const QUrl link = openInvitation(40003);
  copied_ = link;
  sheet_->refresh();
  expectWaiting(link, QStringLiteral("Link Copied"));

  // Sharing switched off under the sheet: no link, whatever was copied.
  model_->setOn(false);
  EXPECT_FALSE(sheet_->waitingLink().has_value());
  EXPECT_FALSE(copyButton()->isEnabled());
  EXPECT_EQ(copyButton()->text(), QStringLiteral("Copy Link"));
}

TEST_F(AddDeviceSheetTest, EscapeAndTheCancelButtonEndAdding) {
  openInvitation(40004);
  QTest::keyClick(sheet_.get(), Qt::Key_Escape);
  EXPECT_EQ(cancels_, 1);
  EXPECT_FALSE(sheet_->isVisible());
  EXPECT_EQ(sheet_->result(), QDialog::Rejected);
  EXPECT_FALSE(model_->isAdding());
  EXPECT_EQ(model_->phase(), HostModelPhase::ready());

  model_->addDevice();
  sheet_->show();
  sheet_->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
  EXPECT_EQ(cancels_, 2);
  EXPECT_FALSE(sheet_->isVisible());
  EXPECT_FALSE(model_->isAdding());
}

TEST_F(AddDeviceSheetTest, TheDrawnSheetShowsACodeThatReadsAsTheLink) {
  if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
    GTEST_SKIP() << "zbarimg is not installed (package zbar-tools); the code cannot be read back";
  openInvitation(40006);
  const QImage image = sheet_->grab().toImage();
  const QString folder = QString::fromStdString(testsupport::artefactsFolder());
  QDir().mkpath(folder);
  const QString path = folder + QStringLiteral("/add-device-sheet.png");
  ASSERT_TRUE(image.save(path));

  // On the canvas colour, edge to edge.
  EXPECT_EQ(image.pixelColor(1, 1), ui::Vel::Palette::canvas.resolve(ui::VelAppearance::light));
  EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2),
            ui::Vel::Palette::canvas.resolve(ui::VelAppearance::light));

  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
  ASSERT_TRUE(zbar.waitForFinished(30000));
  EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), model_->phase().link);
}

TEST_F(AddDeviceSheetTest, IsFourHundredWideAndStopsListeningWhenGone) {
  EXPECT_EQ(sheet_->width(), 400);
  EXPECT_EQ(sheet_->windowModality(), Qt::WindowModal);
  sheet_.reset();
  // A phase change after the sheet went reaches nobody.
  openInvitation(40005);
}

}  // namespace
}  // namespace velmoria
