// The other-computers block of the main window over a fake viewer model:
// its rows, what their buttons ask, and the problem note around the
// add-computer sheet.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include "VelmoriaRemote/Main/OtherMacsSection.h"
#include "VelmoriaRemote/tests/main-x11/support/MainWindowRig.h"
#include "VelmoriaUI/Form/MacFormNote.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Glass/RowActionButton.h"

namespace velmoria {
namespace {

using testing::buttonLabelled;
using testing::MainWindowRig;
using testing::savedMac;
using testing::shownTitles;
using testing::text;
using Calls = std::vector<std::string>;

// Tests the other-computers block by setting fields on the fake model rig_.others, such as saved,
// loaded or problem, and reading back the rows, the note and the sheet. SetUp makes the model but
// leaves the window to rig_.open(), so a test can choose what the window finds when it appears.
// State changed after that reaches the block through changed(). Clicks are judged by the strings
// the fake records in calls, compared whole and in order, so tests clear that list just before the
// action they check.
class OtherMacsSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    rig_.makeModel(false);
  }

  // Goes through the view at each call, so rig_.open() has to come first.
  OtherMacsSection& section() { return *rig_.view().otherMacsSection(); }

  MainWindowRig rig_;
};

TEST_F(OtherMacsSectionTest, WithoutSavedComputersOneRowSaysSo) {
  rig_.open();
  EXPECT_EQ(shownTitles(*section().section()), std::vector<QString>{text("viewerNoMacs")});
  ui::MacFormRow* row = section().noMacsRow();
  EXPECT_EQ(row->subtitle(), std::nullopt);
  EXPECT_EQ(qobject_cast<ui::MacFormSymbol*>(row->leading())->name(), "display.2");
  EXPECT_FALSE(row->trailing());
  EXPECT_TRUE(section().note()->isHidden());
}

// Until the saved computers are read, the block says what holds them up:
// the keyring asking to be unlocked, or why they could not be read, with a
// button that reads them again. "No computers yet" would be untrue then.
TEST_F(OtherMacsSectionTest, TheKeyringHoldingTheListUpIsSaidInWordsWithARetry) {
  using platform::KeychainStatus;
  // An empty titles means that no row at all is shown. asking and unreadable are independent and
  // may both be set, while retry says whether the button is offered.
  struct Case {
    const char* name;
    bool loaded;
    bool asking;
    std::optional<KeychainStatus> unreadable;
    std::vector<QString> titles;
    std::optional<QString> subtitle;
    bool retry;
  };
  // The cases fix an order of precedence: loaded leads to the ordinary list, then asking wins over
  // unreadable. So "asked again after a refusal", with asking true and the status still locked,
  // expects the waiting title and no retry. With none of the three set the block stays empty.
  const std::vector<Case> cases = {
      {"read", true, false, std::nullopt, {text("viewerNoMacs")}, std::nullopt, false},
      {"being read, quickly", false, false, std::nullopt, {}, std::nullopt, false},
      {"locked",
       false,
       false,
       KeychainStatus::locked,
       {text("viewerMacsUnreadableTitle")},
       text("keychainLockedRetry"),
       true},
      {"the keyring asks to be unlocked",
       false,
       true,
       std::nullopt,
       {text("keychainWaitingTitle")},
       text("viewerKeyringWaitingDetail"),
       false},
      {"asked again after a refusal",
       false,
       true,
       KeychainStatus::locked,
       {text("keychainWaitingTitle")},
       text("viewerKeyringWaitingDetail"),
       false},
      {"no keyring",
       false,
       false,
       KeychainStatus::unavailable,
       {text("viewerMacsUnreadableTitle")},
       text("keychainUnavailableRetry"),
       true},
      {"another failure",
       false,
       false,
       KeychainStatus::failed,
       {text("viewerMacsUnreadableTitle")},
       text("keychainFailedRetry"),
       true},
  };
  // One window goes through all the cases in turn, so each also checks that the row and button of
  // the case before are put away.
  rig_.open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig_.others->loaded = c.loaded;
    rig_.others->asking = c.asking;
    rig_.others->unreadable = c.unreadable;
    rig_.others->changed();
    EXPECT_EQ(shownTitles(*section().section()), c.titles);
    // When the list is loaded or nothing is shown, the keyring row is not among the expected
    // titles, so its subtitle is not checked.
    if (!c.titles.empty() && !c.loaded) {
      EXPECT_EQ(section().keyringRow()->subtitle(), c.subtitle);
    }
    // isVisibleTo() ignores whether the row itself is shown, so the button's own state must be
    // right even in cases where the keyring row is hidden.
    EXPECT_EQ(section().retryButton()->isVisibleTo(section().keyringRow()), c.retry);
    if (c.retry) {
      // At the row's trailing end, where a person looks for it.
      QCoreApplication::processEvents();
      // Geometry is read only after the pending layout events have run. A button never laid out
      // would sit at left 0 and fail the half-width check below.
      const QRect button = section().retryButton()->geometry();
      const QRect row = section().keyringRow()->rect();
      EXPECT_TRUE(row.contains(button)) << "the button lies outside its row";
      EXPECT_GT(button.left(), row.width() / 2) << "the button was never placed";
    }
  }

  // The retry reads the list again.
  const int loads = rig_.others->loads;
  // Compared with the count just before the click, because opening the window has already loaded
  // the list once.
  section().retryButton()->click();
  EXPECT_EQ(rig_.others->loads, loads + 1);
}

TEST_F(OtherMacsSectionTest, SavedComputersAreListedByNameWithTheirFormsPicture) {
  rig_.others->saved = {savedMac(1, "Studio", MirrorMacForm::studio), savedMac(2, "Old box", std::nullopt)};
  rig_.open();
  EXPECT_EQ(shownTitles(*section().section()), (std::vector<QString>{"Studio", "Old box"}));
  const std::vector<ui::MacFormRow*> rows = section().macRows();
  ASSERT_EQ(rows.size(), 2u);
  // Pairs stand in row order. The second computer was saved without a form, so it falls back to
  // the plain "display" picture and the label "Mac".
  const std::pair<QString, QString> pictures[] = {{"macstudio", "Mac Studio"}, {"display", "Mac"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* picture = qobject_cast<ui::MacFormPicture*>(rows[i]->leading());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->name(), pictures[i].first);
    EXPECT_EQ(picture->label(), pictures[i].second);
    EXPECT_EQ(rows[i]->subtitle(), std::nullopt);
  }

  // The list changes under the window: the rows follow.
  rig_.others->saved.push_back(savedMac(3, "Laptop", MirrorMacForm::laptop));
  rig_.others->changed();
  EXPECT_EQ(shownTitles(*section().section()), (std::vector<QString>{"Studio", "Old box", "Laptop"}));
}

TEST_F(OtherMacsSectionTest, ViewShowsTheComputerThenOpensTheViewerWindowAndRemoveForgetsIt) {
  rig_.others->saved = {savedMac(1, "Studio", MirrorMacForm::studio), savedMac(2, "Old box", std::nullopt)};
  rig_.open();
  rig_.others->calls.clear();
  // Index 1 is "Old box". The computer must be chosen before the viewer window opens, hence the
  // exact order of the two calls.
  buttonLabelled(*section().macRows().at(1), "viewerViewMac")->click();
  EXPECT_EQ(rig_.others->calls, (Calls{"view Old box", "open viewer"}));

  rig_.others->calls.clear();
  buttonLabelled(*section().macRows().at(0), "viewerRemoveMac")->click();
  EXPECT_EQ(rig_.others->calls, Calls{"remove Studio"});
  // The clicked button belongs to the row being removed, so that row may only be deleted later. No
  // event loop is running here to do it, so the deferred deletes are sent by hand before the
  // titles are read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shownTitles(*section().section()), std::vector<QString>{"Old box"});
}

TEST_F(OtherMacsSectionTest, AddingClearsTheProblemFirstAndARefusedLinkKeepsTheSheetUp) {
  // Set before the window opens, so the note must pick up a problem that already exists, without a
  // changed().
  rig_.others->problem = "viewerOwnMac";
  rig_.open();
  ui::MacFormNote* note = section().note();
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), text("viewerOwnMac"));

  rig_.others->calls.clear();
  section().addMacButton()->click();
  EXPECT_EQ(rig_.others->calls, Calls{"clearProblem"});
  EXPECT_TRUE(rig_.view().addingMac());
  QDialog* sheet = rig_.view().addMacSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(note->isHidden());

  // Refused: the sheet stays, the problem is the model's, and the note
  // waits for the sheet to go.
  rig_.others->accepts = false;
  // The fake refuses because accepts is false. The problem is now set while the note stays hidden,
  // which shows that the open sheet holds the note back.
  rig_.view().openPastedLink(QUrl(QStringLiteral("https://example.invalid/")));
  EXPECT_EQ(rig_.view().addMacSheet(), sheet);
  EXPECT_EQ(rig_.others->problem, "viewerNotOurLink");
  EXPECT_TRUE(note->isHidden());

  // Dismissed: the problem is cleared with it.
  rig_.others->calls.clear();
  // With the sheet gone nothing holds the note back any more, so it stays hidden only because
  // dismissing cleared the problem.
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_FALSE(rig_.view().addingMac());
  EXPECT_FALSE(rig_.view().addMacSheet());
  EXPECT_EQ(rig_.others->calls, Calls{"clearProblem"});
  EXPECT_TRUE(note->isHidden());

  // A problem arriving later (a link refused by the viewer window) shows.
  rig_.others->problem = "viewerNotOurLink";
  rig_.others->changed();
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), text("viewerNotOurLink"));
}

TEST_F(OtherMacsSectionTest, AnAcceptedLinkClosesTheSheetAndOpensTheViewerWindow) {
  rig_.open();
  section().addMacButton()->click();
  ASSERT_TRUE(rig_.view().addMacSheet());
  // Drops the "clearProblem" that the add button has just recorded, so the one expected below can
  // only come from accepting the link.
  rig_.others->calls.clear();
  rig_.view().openPastedLink(QUrl(QStringLiteral("com.velmoria.remote://connect#abc")));
  EXPECT_FALSE(rig_.view().addingMac());
  EXPECT_FALSE(rig_.view().addMacSheet());
  // The link is handed to the model first, closing the sheet then clears the problem as a
  // dismissal does, and the viewer window opens last.
  EXPECT_EQ(rig_.others->calls,
            (Calls{"open com.velmoria.remote://connect#abc", "clearProblem", "open viewer"}));
}

}  // namespace
}  // namespace velmoria
