// The main window as a whole on a private X server: its title and size
// following the form, the add-device sheet following the phase, Ctrl+Q
// quitting from either sheet as from the window, and the copied invitation
// link on the X clipboard, checked by a second X client.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "VelmoriaRemote/tests/main-x11/support/MainWindowRig.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Window/FormWindow.h"
#include "VelmoriaUI/Window/FormWindowSurface.h"

namespace velmoria {
namespace {

using testing::MainWindowRig;
using Phase = HostModel::Phase;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { VELMORIA_REQUIRE_X(); }

  // Runs the form window's sizing passes until the server agrees.
  static void settle() {
    for (int i = 0; i < 3; ++i) uitest::syncWithServer();
  }

  MainWindowRig rig_;
};

TEST_F(MainWindowTest, TheWindowIsTitledAndSizedByItsContent) {
  rig_.makeModel(true);
  MainWindow& window = rig_.open();
  settle();
  EXPECT_EQ(window.windowTitle(), "Velmoria Remote");
  EXPECT_EQ(rig_.view().windowSize()->window(), &window);
  EXPECT_EQ(window.width(), 460);
  EXPECT_EQ(window.minimumWidth(), 460);
  EXPECT_EQ(window.maximumWidth(), 720);
  const int bar = window.menuBar()->height();
  const int before = window.height();
  EXPECT_EQ(before, qRound(rig_.view().surface()->contentHeight()) + bar);

  // A status row appears: the window grows by as much, its top and width
  // staying put.
  const QPoint topLeft = window.geometry().topLeft();
  rig_.host.controller->captureStuck = true;
  rig_.host.controller->publish();
  settle();
  EXPECT_GT(window.height(), before + 40);
  EXPECT_EQ(window.height(), qRound(rig_.view().surface()->contentHeight()) + bar);
  EXPECT_EQ(window.geometry().topLeft(), topLeft);
  EXPECT_EQ(window.width(), 460);

  // The general block handed in is the third.
  MainWindowRig withGeneral;
  withGeneral.makeModel(false);
  auto* general = new QWidget;
  MainWindow other(withGeneral.model, withGeneral.others, withGeneral.windows, general);
  EXPECT_EQ(other.hostView()->stack()->itemCount(), 3);
  EXPECT_EQ(general->parentWidget(), static_cast<QWidget*>(other.hostView()->stack()));
}

TEST_F(MainWindowTest, TheFirstShownWindowHasRoomForItsMenuBarAndShowsNoScrollBar) {
  rig_.makeModel(true);
  auto window = std::make_unique<MainWindow>(rig_.model, rig_.others, rig_.windows, nullptr);
  // Menus as the application gives the window.
  window->menuBar()->addMenu("File")->addAction("Quit");
  window->menuBar()->addMenu("Help")->addAction("User Guide");
  uitest::showAndWait(window.get());
  settle();
  const int bar = window->menuBar()->height();
  EXPECT_GT(bar, 10);
  EXPECT_EQ(window->height(), qRound(window->hostView()->surface()->contentHeight()) + bar);
  const QList<QAbstractScrollArea*> scrolled = window->findChildren<QAbstractScrollArea*>();
  ASSERT_FALSE(scrolled.isEmpty());
  for (const QAbstractScrollArea* area : scrolled) {
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
  }
}

TEST_F(MainWindowTest, TheOtherComputersAreLoadedWhenTheWindowAppears) {
  rig_.makeModel(false);
  EXPECT_EQ(rig_.others->loads, 0);
  rig_.open();
  EXPECT_EQ(rig_.others->loads, 1);
}

TEST_F(MainWindowTest, TheAddDeviceSheetIsUpWhileOpeningOrWaiting) {
  rig_.makeModel(true);
  rig_.open();
  EXPECT_FALSE(rig_.view().addDeviceSheet());
  rig_.beginAdding();
  QDialog* sheet = rig_.view().addDeviceSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  rig_.showInvitation();
  EXPECT_EQ(rig_.view().addDeviceSheet(), sheet);  // the same sheet, now with the link

  // A viewer comes in: the sheet goes, and nothing is cancelled.
  rig_.viewerArrives();
  EXPECT_EQ(rig_.model->phase(), Phase::ready());
  EXPECT_FALSE(rig_.view().addDeviceSheet());
  EXPECT_TRUE(rig_.host.controller->cancelled.empty());
}

TEST_F(MainWindowTest, DismissingTheSheetCancelsAddingOnlyWhileOpeningOrWaiting) {
  rig_.makeModel(true);
  rig_.open();
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "waiting" : "opening");
    rig_.host.controller->cancelled.clear();
    rig_.beginAdding();
    if (waiting) rig_.showInvitation();
    QDialog* sheet = rig_.view().addDeviceSheet();
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(rig_.view().addDeviceSheet());
    EXPECT_EQ(rig_.model->phase(), Phase::ready());
    EXPECT_FALSE(rig_.model->isAdding());
    rig_.host.main->runUntilIdle();
    EXPECT_EQ(rig_.host.controller->cancelled, std::vector<std::string>{HostModel::addDeviceRequest});
  }

  // Sharing switched off under the sheet: it closes without a cancel.
  rig_.host.controller->cancelled.clear();
  rig_.beginAdding();
  ASSERT_TRUE(rig_.view().addDeviceSheet());
  rig_.model->setOn(false);
  EXPECT_FALSE(rig_.view().addDeviceSheet());
  rig_.host.main->runUntilIdle();
  EXPECT_TRUE(rig_.host.controller->cancelled.empty());
  EXPECT_EQ(rig_.model->phase(), Phase::off());
}

TEST_F(MainWindowTest, CtrlQInEitherSheetQuitsTheApplication) {
  struct Case {
    const char* what;
    std::function<QDialog*(MainWindowRig&)> present;
  };
  const Case cases[] = {
      {"add device",
       [](MainWindowRig& rig) {
         rig.beginAdding();
         return rig.view().addDeviceSheet();
       }},
      {"add computer",
       [](MainWindowRig& rig) {
         rig.view().setAddingMac(true);
         return rig.view().addMacSheet();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig_.makeModel(true);
    rig_.open();
    QDialog* sheet = c.present(rig_);
    ASSERT_TRUE(sheet);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    // The keys go to the sheet, as a person types them there; the
    // application's loop ends only by quitting (or fails after a while).
    QTimer::singleShot(0, sheet, [sheet] { QTest::keyClick(sheet, Qt::Key_Q, Qt::ControlModifier); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(20000);
    EXPECT_EQ(QApplication::exec(), 0) << "Ctrl+Q in the sheet did not quit";
    rig_.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(MainWindowTest, AWindowOpenedWhileAddingShowsTheSheet) {
  rig_.makeModel(true);
  rig_.beginAdding();
  rig_.open();
  EXPECT_TRUE(rig_.view().addDeviceSheet());
  // Closing the window takes the sheet with it, and the invitation.
  rig_.window.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  rig_.host.main->runUntilIdle();
  EXPECT_EQ(rig_.host.controller->cancelled, std::vector<std::string>{HostModel::addDeviceRequest});
  EXPECT_EQ(rig_.model->phase(), Phase::ready());
}

// A second X client for the clipboard: xclip.
class ClipboardTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (IsSkipped()) return;
    xclip_ = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xclip_.isEmpty()) GTEST_SKIP() << "xclip is not installed";
  }
  void TearDown() override {
    if (owner_) {
      owner_->kill();
      owner_->waitForFinished();
    }
  }

  // What another client reads from the clipboard as `target`; none when
  // there is nothing to read. Our own process answers the request, so the
  // event loop runs while xclip waits.
  std::optional<QString> readAs(const QString& target) {
    QProcess reader;
    reader.start(xclip_, {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                          QStringLiteral("-t"), target});
    EXPECT_TRUE(reader.waitForStarted());
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 10000)) {
      ADD_FAILURE() << "xclip did not finish";
      reader.kill();
      reader.waitForFinished();
      return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput());
  }

  // Another client takes the clipboard with `text` and keeps serving it.
  void otherClientCopies(const QString& text) {
    owner_ = std::make_unique<QProcess>();
    owner_->start(xclip_, {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i"),
                           QStringLiteral("-quiet")});
    ASSERT_TRUE(owner_->waitForStarted());
    owner_->write(text.toUtf8());
    owner_->closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->ownsClipboard(), 10000);
  }

  // Opens the window and an invitation, and copies its link.
  QUrl copyInvitation() {
    rig_.makeModel(true);
    rig_.open();
    rig_.beginAdding();
    rig_.showInvitation();
    const QUrl link(QString::fromStdString(rig_.model->phase().link));
    rig_.view().copyLink(link);
    return link;
  }

  QString xclip_;
  std::unique_ptr<QProcess> owner_;
};

TEST_F(ClipboardTest, TheCopiedLinkIsConcealedAndTakenBackWhenThePhaseMovesOn) {
  const QUrl link = copyInvitation();
  ASSERT_TRUE(rig_.view().copied());
  EXPECT_EQ(rig_.view().copied()->link, link);
  EXPECT_EQ(readAs(QStringLiteral("UTF8_STRING")), link.toString(QUrl::FullyEncoded));
  EXPECT_EQ(readAs(QString::fromLatin1(HostView::concealedType)), "secret");

  rig_.viewerArrives();
  EXPECT_FALSE(rig_.view().copied());
  EXPECT_FALSE(readAs(QStringLiteral("UTF8_STRING")).has_value());
}

TEST_F(ClipboardTest, SomethingCopiedElsewhereSinceStaysOnTheClipboard) {
  copyInvitation();
  otherClientCopies(QStringLiteral("someone else's words"));

  rig_.viewerArrives();
  EXPECT_FALSE(rig_.view().copied());
  EXPECT_EQ(readAs(QStringLiteral("UTF8_STRING")), "someone else's words");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "someone else's words");
}

TEST_F(ClipboardTest, OurOwnOtherTextIsNotTakenForTheLink) {
  copyInvitation();
  QGuiApplication::clipboard()->setText(QStringLiteral("copied in another window of ours"));
  rig_.viewerArrives();
  EXPECT_EQ(readAs(QStringLiteral("UTF8_STRING")), "copied in another window of ours");
}

}  // namespace
}  // namespace velmoria
