// The add-computer sheet and its paste button over a small stand-in for the
// viewer model: what a pasted text becomes, when `open` hears of it, the
// refusal shown in red with the sheet left up, and Escape.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/Artefacts.h"
#include "VelmoriaRemote/Models/OtherMacs.h"
#include "VelmoriaRemote/Sheets/AddMacSheet.h"
#include "VelmoriaRemote/Sheets/LinkPasteButton.h"
#include "VelmoriaUI/Form/VelLabel.h"

namespace velmoria {
namespace {

// Only the scheme makes this link count as ours in the fake below; what follows the # is not
// looked at there.
const QString ourLink = QStringLiteral("com.velmoria.remote://connect#eyJ2IjoxfQ");

// The viewer model as the sheet sees it: it takes links of the
// application's scheme and refuses any other, or none, as "viewerNotOurLink".
class FakeOtherMacs final : public OtherMacs {
 public:
  const std::vector<MirrorDevicePair>& macs() const override { return macs_; }
  std::optional<std::string> problemMessage() const override { return problem_; }
  ObservationSubscription subscribe(std::function<void()> listener) const override {
    return changes_.subscribe(std::move(listener));
  }
  bool isLoaded() const override { return true; }
  std::optional<platform::KeychainStatus> loadProblem() const override { return std::nullopt; }
  bool isAskingForKeyring() const override { return false; }
  void load() override {}
  void view(const MirrorDevicePair&) override {}
  void remove(const MirrorDevicePair&) override {}
  // Every call is recorded before it is judged, so a refused or missing link counts too. The
  // problem is set before the announcement because listeners read it back through
  // problemMessage(). With no link, the && stops before the scheme is read and the answer is a
  // refusal.
  bool open(const std::optional<QUrl>& link) override {
    opened.push_back(link);
    const bool ours = link && link->scheme() == QStringLiteral("com.velmoria.remote");
    problem_ = ours ? std::nullopt : std::optional<std::string>("viewerNotOurLink");
    changes_.announce();
    return ours;
  }
  // Announces even when there was no problem, so a listening sheet looks again either way.
  void clearProblem() override {
    problem_.reset();
    changes_.announce();
  }

  std::vector<std::optional<QUrl>> opened;

 private:
  std::vector<MirrorDevicePair> macs_;
  std::optional<std::string> problem_;
  ObservationRegistrar changes_;
};

class AddMacSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the other-computers section: a link the viewer takes closes the
    // sheet; a refused one leaves it up.
    sheet_ = std::make_unique<AddMacSheet>(others_, [this](const std::optional<QUrl>& link) {
      if (others_.open(link)) sheet_->accept();
    });
    sheet_->show();
  }

  QLabel* problem() const { return sheet_->findChild<QLabel*>(QStringLiteral("addMacProblem")); }
  QAbstractButton* pasteButton() const {
    return sheet_->findChild<QAbstractButton*>(QStringLiteral("pasteButton"));
  }

  // Declared before the sheet, so it is destroyed after it: the sheet is built on a reference to
  // this model.
  FakeOtherMacs others_;
  std::unique_ptr<AddMacSheet> sheet_;
};

TEST_F(AddMacSheetTest, PastedTextOpensAsALinkOrIsRefusedInRed) {
  struct Case {
    const char* name;
    QString clipboard;
    std::optional<QUrl> link;  // what `open` gets
    bool accepted;
  };
  // A text that is no link reaches `open` as nullopt, while a link of another scheme arrives whole
  // and is refused there. White space is dropped around the link but not inside it: the break
  // between "ey" and "J2" leaves no link at all.
  const Case cases[] = {
      {"bare link", ourLink, QUrl(ourLink), true},
      {"spaces and line breaks around it", QStringLiteral(" \t\n") + ourLink + QStringLiteral("\r\n  "),
       QUrl(ourLink), true},
      {"another scheme", QStringLiteral("https://example.com/connect#abc"),
       QUrl(QStringLiteral("https://example.com/connect#abc")), false},
      {"words", QStringLiteral("meet me at noon"), std::nullopt, false},
      {"a line break inside", QStringLiteral("com.velmoria.remote://connect#ey\nJ2"), std::nullopt, false},
      {"empty", QString(), std::nullopt, false},
      {"only white space", QStringLiteral(" \n "), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one sheet and one model. The last refusal and the recorded links are
    // cleared, and the sheet is shown again because an accepted link closed it.
    others_.clearProblem();
    others_.opened.clear();
    sheet_->show();
    EXPECT_TRUE(problem()->isHidden());

    QGuiApplication::clipboard()->setText(c.clipboard, QClipboard::Clipboard);
    pasteButton()->click();
    // `open` comes after the click has been handled, from the main loop.
    EXPECT_TRUE(others_.opened.empty());
    // Runs the event loop until the call arrives. The fixture's callback records the link and
    // closes the sheet in the same turn, so the visibility checked below is already settled.
    QTRY_COMPARE(others_.opened.size(), std::size_t(1));
    EXPECT_EQ(others_.opened[0], c.link);

    EXPECT_EQ(sheet_->isVisible(), !c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(problem()->isHidden());
    } else {
      EXPECT_FALSE(problem()->isHidden());
      // The fake reports the key viewerNotOurLink; the label has to show the table's text for it.
      EXPECT_EQ(problem()->text(), QStringLiteral("This is not a Velmoria Remote invitation link."));
      auto* label = qobject_cast<ui::VelLabel*>(problem());
      ASSERT_NE(label, nullptr);
      // The colour is resolved for this label and compared by range, so the test asks for a clear
      // red and not for one exact shade.
      const QColor red = label->color().resolve(label);
      EXPECT_GT(red.red(), 200);
      EXPECT_LT(red.green(), 80);
      EXPECT_LT(red.blue(), 80);
    }
  }
}

TEST(PastedLink, OnlyTheFirstStringCountsAndNoneGivesNoLink) {
  EXPECT_EQ(pastedLink({ourLink, QStringLiteral("https://example.com")}), QUrl(ourLink));
  // The first string is no link, so the result is none even though a good link follows it.
  EXPECT_EQ(pastedLink({QStringLiteral("hello there"), ourLink}), std::nullopt);
  EXPECT_EQ(pastedLink({}), std::nullopt);
}

TEST(LinkPasteButton, OpenIsNotCalledOnceTheButtonIsGone) {
  int calls = 0;
  auto button = std::make_unique<LinkPasteButton>([&](const std::optional<QUrl>&) { ++calls; });
  button->paste({ourLink});
  // The paste has only queued its call; the button goes before the loop runs, and the queued call
  // must go with it.
  button.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

TEST_F(AddMacSheetTest, EscapeAndCancelDismissWithoutOpening) {
  QTest::keyClick(sheet_.get(), Qt::Key_Escape);
  EXPECT_FALSE(sheet_->isVisible());
  EXPECT_EQ(sheet_->result(), QDialog::Rejected);

  sheet_->show();
  sheet_->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
  EXPECT_FALSE(sheet_->isVisible());
  // Gives a call that was queued by mistake its chance to arrive before the list is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(others_.opened.empty());
}

TEST_F(AddMacSheetTest, AProblemThereBeforeTheSheetShowsAtOnce) {
  others_.open(std::nullopt);
  AddMacSheet sheet(others_, [](const std::optional<QUrl>&) {});
  // The sheet is not shown yet, so isVisible() would be false whatever the label's state;
  // isHidden() reads the label's own flag.
  EXPECT_FALSE(sheet.findChild<QLabel*>(QStringLiteral("addMacProblem"))->isHidden());
  sheet.show();
  const QString folder = QString::fromStdString(testsupport::artefactsFolder());
  QDir().mkpath(folder);
  EXPECT_TRUE(sheet.grab().save(folder + QStringLiteral("/add-computer-sheet.png")));
  others_.clearProblem();
  EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("addMacProblem"))->isHidden());
  EXPECT_EQ(sheet.sizeHint().width(), 400);
}

}  // namespace
}  // namespace velmoria
