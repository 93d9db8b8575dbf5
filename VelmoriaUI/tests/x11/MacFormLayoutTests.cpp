// Layout of the settings-form widgets, shown on a private X server.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/MacFormNote.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>

#include <memory>

namespace velmoria::ui {
namespace {

// Holds a stack in a window 460 wide. With margins of 20 on each side the stack gets 420, which is
// what makes the long texts below wrap.
class MacFormLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    window_->resize(460, 600);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(20, 20, 20, 20);
    stack_ = new MacFormStack;
    // The layout makes the stack a child of the window, so it is freed with the window and the raw
    // pointer must not be deleted.
    layout->addWidget(stack_);
  }

  // Geometry is settled only once the window is shown, so a test first builds its rows, then calls
  // this, and measures last. Changes made afterwards may need the event queue to run before they
  // can be measured.
  void show() { uitest::showAndWait(window_.get()); }

  std::unique_ptr<QWidget> window_;
  MacFormStack* stack_ = nullptr;
};

TEST_F(MacFormLayoutTest, TitleStartsAfterTheLeadingSlotOnlyWhenThereIsOne) {
  auto* section = new MacFormSection(QStringLiteral("Rows"));
  auto* plain = new MacFormRow(QStringLiteral("No icon"));
  // The nullopt stands for no subtitle; the icon is the third argument, so the subtitle has to be
  // given even when there is none.
  auto* withIcon =
      new MacFormRow(QStringLiteral("Icon"), std::nullopt, new MacFormSymbol(QStringLiteral("lock")));
  auto* twoLines = new MacFormRow(QStringLiteral("Icon"), QStringLiteral("Subtitle"),
                                  new MacFormSymbol(QStringLiteral("lock")));
  section->addRow(plain);
  section->addRow(withIcon);
  section->addRow(twoLines);
  stack_->addItem(section);
  show();

  // Without an icon the title starts right at the row's inset of 14. With one it starts at 14 + 28
  // for the slot + 12 for the gap = 54.
  EXPECT_EQ(plain->titleLabel()->x(), 14);
  EXPECT_EQ(withIcon->titleLabel()->x(), 54);
  // The 28-point icon is centred in the 52-point row, so it starts at (52 - 28) / 2 = 12.
  EXPECT_EQ(withIcon->leading()->geometry(), QRect(14, 12, 28, 28));
  // One line, or a title and a subtitle: still the 52-point minimum.
  EXPECT_EQ(plain->height(), 52);
  EXPECT_EQ(withIcon->height(), 52);
  EXPECT_EQ(twoLines->height(), 52);
  // The subtitle sits 3 below the title, the pair centred in the row.
  EXPECT_EQ(twoLines->subtitleLabel()->y() - twoLines->titleLabel()->geometry().bottom() - 1, 3);
  const int textTop = twoLines->titleLabel()->y();
  // QRect::bottom() is the last row of pixels inside the rectangle, so 1 is added to get the edge
  // itself.
  const int textBottom = twoLines->subtitleLabel()->geometry().bottom() + 1;
  // Text centred in a 52-point row has top and bottom edges that add up to 52. An odd text height
  // cannot be centred exactly on whole pixels, hence the tolerance of 1.
  EXPECT_LE(std::abs((textTop + textBottom) - 52), 1);
  // Rows fill the card edge to edge.
  EXPECT_EQ(plain->width(), section->card()->width());
}

TEST_F(MacFormLayoutTest, LongTextWrapsAndTheRowGrows) {
  auto* section = new MacFormSection;
  auto* row =
      new MacFormRow(QStringLiteral("A title"),
                     QStringLiteral("A subtitle long enough to need several lines in a row this narrow, so "
                                    "the row must grow to hold it all without cutting any of it off."),
                     new MacFormSymbol(QStringLiteral("info.circle")));
  section->addRow(row);
  stack_->addItem(section);
  show();
  EXPECT_GT(row->height(), 52);
  const QRect subtitle = row->subtitleLabel()->geometry();
  // The label must be given exactly the height its text needs at this width; anything less would
  // cut the last line.
  EXPECT_EQ(subtitle.height(), row->subtitleLabel()->heightForWidth(subtitle.width()));
  // The 9.5 padding below the text, to the nearest pixel.
  EXPECT_NEAR(row->height() - subtitle.bottom() - 1, 9.5, 0.5);
}

TEST_F(MacFormLayoutTest, SectionWithoutTitleStartsWithItsCard) {
  auto* untitled = new MacFormSection;
  untitled->addRow(new MacFormRow(QStringLiteral("Only row")));
  auto* titled = new MacFormSection(QStringLiteral("Titled"));
  titled->addRow(new MacFormRow(QStringLiteral("Row")));
  stack_->addItem(untitled);
  stack_->addItem(titled);
  show();
  EXPECT_EQ(untitled->card()->y(), 0);
  // The height is that of the single row alone: a section without a title reserves neither a title
  // line nor the gap of 6 below it.
  EXPECT_EQ(untitled->height(), 52);
  // The gap is measured from the widget that holds the title label, not from the label, since the
  // label need not fill its parent.
  EXPECT_EQ(titled->card()->y(), titled->titleLabel()->parentWidget()->height() + 6);
  // Sections stand 18 apart.
  EXPECT_EQ(titled->y() - untitled->geometry().bottom() - 1, 18);
}

TEST_F(MacFormLayoutTest, HiddenRowsTakeNoSeparator) {
  auto* section = new MacFormSection(QStringLiteral("Rows"));
  auto* first = new MacFormRow(QStringLiteral("First"));
  auto* second = new MacFormRow(QStringLiteral("Second"));
  auto* third = new MacFormRow(QStringLiteral("Third"));
  section->addRow(first);
  section->addRow(second);
  section->addRow(third);
  stack_->addItem(section);
  show();
  EXPECT_EQ(section->card()->shownRows(), (QList<QWidget*>{first, second, third}));
  // The list is checked straight after hiding, before events are processed, so it has to reflect
  // visibility at once.
  first->hide();
  EXPECT_EQ(section->card()->shownRows(), (QList<QWidget*>{second, third}));
  // The first shown row now has no separator: its top edge is card.
  QApplication::processEvents();
  // Hiding a row moves the ones below it up, so pending layout events have to run first; otherwise
  // the pixels and the rows' positions might not agree.
  const QImage image = uitest::grabOf(section->card());
  const QColor card = Vel::Palette::card.resolve(VelAppearance::light);
  EXPECT_TRUE(uitest::near(image.pixelColor(8, second->y()), card)) << second->y();
  // This is the counterpart of the check above: a separator does show at the top of the next row,
  // so sampling at x = 8, left of the titles at 14, can really detect one.
  EXPECT_FALSE(uitest::near(image.pixelColor(8, third->y()), card));
}

TEST_F(MacFormLayoutTest, IconScaleGrowsTheIconsButNotTheSlot) {
  auto* section = new MacFormSection;
  auto* symbol = new MacFormSymbol(QStringLiteral("lock"));
  auto* picture = new MacFormPicture(QStringLiteral("macbook"), QStringLiteral("MacBook"));
  auto* row = new MacFormRow(QStringLiteral("Row"), std::nullopt, symbol);
  section->addRow(row);
  section->addRow(new MacFormRow(QStringLiteral("Row"), std::nullopt, picture));
  stack_->addItem(section);
  show();
  EXPECT_EQ(symbol->size(), QSize(28, 28));
  // The scale is set on the window, not on the icons, so it has to reach them through the
  // environment: 28 × 1.5 = 42.
  VelEnvironment::setFormIconScale(window_.get(), 1.5);
  QApplication::processEvents();
  EXPECT_EQ(symbol->size(), QSize(42, 42));
  EXPECT_EQ(picture->size(), QSize(42, 42));
  // The slot stays 28 wide: the bigger icon stays centred on it.
  EXPECT_EQ(row->titleLabel()->x(), 54);
  // QRectF is needed for the exact centre. A 42-wide icon centred on the slot starts at 7, so its
  // centre is 7 + 21 = 28, while the integer QRect::center() would give 27.
  EXPECT_EQ(QRectF(symbol->geometry()).center().x(), 14 + 14);
}

TEST_F(MacFormLayoutTest, CardRadiusFollowsTheEnvironment) {
  auto* section = new MacFormSection;
  section->addRow(new MacFormRow(QStringLiteral("Row")));
  stack_->addItem(section);
  show();
  // Each call grabs the card anew, so the second check sees the radius set in between and not an
  // old image.
  auto cornerAt = [&](int inset) { return uitest::grabOf(section->card()).pixelColor(inset, inset); };
  const QColor card = Vel::Palette::card.resolve(VelAppearance::light);
  // With the default 22 the point 5 in from the corner is outside the curve;
  // with 12 it is inside.
  EXPECT_FALSE(uitest::near(cornerAt(5), card));
  // Set on the window, two levels or more above the card, so this also shows that the value is
  // inherited.
  VelEnvironment::setMacFormRadius(window_.get(), 12);
  EXPECT_TRUE(uitest::near(cornerAt(5), card));
}

TEST_F(MacFormLayoutTest, SymbolsAreAnnouncedOnlyWithALabel) {
  auto* section = new MacFormSection;
  auto* plain = new MacFormSymbol(QStringLiteral("lock"));
  auto* labelled = new MacFormPicture(QStringLiteral("macbook"), QStringLiteral("MacBook"));
  // The symbol carries no label and merely decorates its row, which the row's title already
  // describes; the picture in the next row has a label of its own.
  section->addRow(new MacFormRow(QStringLiteral("A"), std::nullopt, plain));
  section->addRow(new MacFormRow(QStringLiteral("B"), std::nullopt, labelled));
  stack_->addItem(section);
  show();
  QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(plain);
  QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(labelled);
  // Both interfaces are dereferenced below, so a missing one must end the test here rather than
  // crash it.
  ASSERT_TRUE(hidden && shown);
  // The unlabelled symbol still has an accessible interface; it is left out by being reported as
  // invisible, although it is visible on the screen.
  EXPECT_TRUE(hidden->state().invisible);
  EXPECT_FALSE(shown->state().invisible);
  EXPECT_EQ(shown->role(), QAccessible::Graphic);
  EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("MacBook"));
  // With no children the picture is a single item, so its label is not announced again by
  // something inside it.
  EXPECT_EQ(shown->childCount(), 0);
}

TEST_F(MacFormLayoutTest, UnknownSymbolShowsAPlaceholder) {
  auto* section = new MacFormSection;
  auto* missing = new MacFormSymbol(QStringLiteral("not.a.symbol"));
  section->addRow(new MacFormRow(QStringLiteral("Row"), std::nullopt, missing));
  stack_->addItem(section);
  show();
  const QImage image = uitest::grabOf(missing);
  const QColor ink = Vel::Palette::ink.resolve(VelAppearance::light);
  // Counting dark pixels shows that something is drawn without fixing its shape. The tolerance of
  // 40 admits softened edges, and more than 20 of the icon's 28 × 28 = 784 pixels must qualify, so
  // a few stray ones are not enough.
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (uitest::near(image.pixelColor(x, y), ink, 40)) ++inked;
  EXPECT_GT(inked, 20);
}

TEST_F(MacFormLayoutTest, NoteWrapsUnderItsSectionWithItsInsets) {
  // Section and note share one block so that the stack sees a single item. Added separately, they
  // would stand 18 apart; here the note's own top margin of 8 makes the distance.
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* section = new MacFormSection;
  section->addRow(new MacFormRow(QStringLiteral("Row")));
  auto* note = new MacFormNote(QString(QStringLiteral("A note that goes on. ")).repeated(12));
  column->addWidget(section);
  column->addWidget(note);
  stack_->addItem(block);
  show();
  EXPECT_EQ(note->contentsMargins(), QMargins(14, 8, 14, 0));
  // The full height for its width shows that the note is not squeezed by the column, which has no
  // spacing or margins of its own to make up for it.
  EXPECT_EQ(note->height(), note->heightForWidth(note->width()));
  EXPECT_GT(note->height(), 3 * note->fontMetrics().height());
}

}  // namespace
}  // namespace velmoria::ui
