// Form pages, the title, the link row and the sheet on a private X server.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/MacFormLink.h"
#include "VelmoriaUI/Form/MacFormPage.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Form/MacFormSheet.h"
#include "VelmoriaUI/Form/MacFormStack.h"
#include "VelmoriaUI/Form/MacFormTitle.h"
#include "VelmoriaUI/Form/MacSettingsPage.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace velmoria::ui {
namespace {

// The section is returned without a parent, so the caller must put it into a page or layout that
// takes it over.
MacFormSection* sectionOfRows(int rows) {
  auto* section = new MacFormSection(QStringLiteral("Section"));
  for (int i = 0; i < rows; ++i) section->addRow(new MacFormRow(QStringLiteral("Row")));
  return section;
}

// Hosts a widget as a window's whole content.
std::unique_ptr<QWidget> windowWith(QWidget* content, QSize size) {
  // Adding the content to the layout makes it a child of the window, so the returned pointer owns
  // both, and raw pointers to the content are good only while the window lives. With no margins,
  // the content's coordinates equal the window's.
  auto window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  window->resize(size);
  return window;
}

class FormPageTest : public ::testing::Test {
 protected:
  // The macro stands in SetUp so that it comes before the test body creates its first widget.
  void SetUp() override { VELMORIA_REQUIRE_X(); }
};

TEST_F(FormPageTest, APageColumnIsAtMost680WideAndCentred) {
  auto* page = new MacFormPage;
  auto* section = sectionOfRows(2);
  page->addItem(section);
  auto window = windowWith(page, QSize(1000, 400));
  uitest::showAndWait(window.get());
  const QRect column(page->stack()->mapTo(window.get(), QPoint(0, 0)), page->stack()->size());
  // The window is wider than the limit, so the column stops at 680 and the rest is split evenly:
  // (1000 - 680) / 2 = 160 on the left.
  EXPECT_EQ(column.width(), 680);
  EXPECT_EQ(column.left(), 160);
  EXPECT_EQ(section->mapTo(window.get(), QPoint(0, 0)).y(), 20);

  // Below the limit the column gives way and the side padding of 28 takes over: 500 - 56 leaves
  // 444 for the stack.
  window->resize(500, 400);
  uitest::syncWithServer();
  // The layout could hold the window at a larger minimum width. The expected numbers below hold
  // only if it really became 500 wide, so the test stops otherwise.
  ASSERT_EQ(window->width(), 500);
  EXPECT_EQ(page->stack()->width(), 500 - 2 * 28);
  EXPECT_EQ(page->stack()->mapTo(window.get(), QPoint(0, 0)).x(), 28);
}

TEST_F(FormPageTest, TallPagesScrollWithTheirPadding) {
  auto* page = new MacFormPage;
  // Twelve rows of at least 52 points need 624 or more, well over the window's 300, so the page
  // has to scroll.
  page->addItem(sectionOfRows(12));
  auto window = windowWith(page, QSize(700, 300));
  uitest::showAndWait(window.get());
  QScrollBar* bar = page->verticalScrollBar();
  // Without a scroll range the jump to the end would do nothing, and the gap measured below would
  // say nothing about the padding.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  // At the end, 24 points below the stack's last section.
  QWidget* last = page->stack()->findChild<MacFormSection*>();
  // The mapped point is at y = height, one past the section's last pixel row, so the subtraction
  // below gives the whole gap with no correction by one.
  const int bottom = last->mapTo(page->viewport(), QPoint(0, last->height())).y();
  EXPECT_EQ(page->viewport()->height() - bottom, 24);
}

TEST_F(FormPageTest, ASettingsPageIsExactly680WideAndAtLeast450Tall) {
  auto* page = new MacSettingsPage;
  auto* section = sectionOfRows(1);
  page->addItem(section);
  EXPECT_EQ(page->sizeHint(), QSize(680, 450));
  auto window = windowWith(page, QSize(1000, 500));
  uitest::showAndWait(window.get());
  // The page fills the 1000-point window, but its scroll area keeps to 680 and is centred, again
  // leaving 160 on each side.
  EXPECT_EQ(page->scrollArea()->width(), 680);
  EXPECT_EQ(page->scrollArea()->x(), 160);
  // The padding is 40 at each side and 10 on top, which leaves 600 of the 680 points for the
  // section.
  EXPECT_EQ(section->mapTo(page->scrollArea(), QPoint(0, 0)), QPoint(40, 10));
  EXPECT_EQ(section->width(), 680 - 80);
  // The test sets no radius itself; the section finds 12 because the page it sits in provides that
  // value through the environment.
  EXPECT_EQ(VelEnvironment::macFormRadius(section), 12);
  EXPECT_GE(window->minimumSizeHint().height(), 450);
  // The canvas is everywhere, also beside the 680-point column.
  const QImage image = uitest::grabOf(window.get());
  // At x = 40 the sample lies left of the scroll area, which starts at 160, so the page itself
  // must paint the canvas there.
  EXPECT_TRUE(uitest::near(image.pixelColor(40, 250), Vel::Palette::canvas.resolve(VelAppearance::light)));
  // The corners of its cards are rounded by 12, not 22: 6 points in along
  // the diagonal of a 22 corner is still outside the card; of a 12 one it
  // is inside.
  const QPoint corner = section->card()->mapTo(window.get(), QPoint(0, 0));
  // The pixel (5, 5) is 7√2, about 9.9, from the centre of a 12 corner and so within the curve,
  // but 17√2, about 24, from the centre of a 22 corner and so beyond it.
  EXPECT_TRUE(uitest::near(image.pixelColor(corner + QPoint(5, 5)),
                           Vel::Palette::card.resolve(VelAppearance::light), 6))
      << image.pixelColor(corner + QPoint(5, 5)).name().toStdString();

  // The window stays resizable.
  window->setFixedWidth(680);
  uitest::showAndWait(window.get());
  // setFixedWidth pinned both the minimum and the maximum to 680. Hiding and showing sends a fresh
  // show event, after which the maximum must be lifted again.
  window->hide();
  window->show();
  EXPECT_EQ(window->maximumWidth(), QWIDGETSIZE_MAX);
}

// QDesktopServices calls the handler by slot name, so the class needs Q_OBJECT and a declared
// slot. As it is defined in a source file, the .moc include at the end of the file is required
// too.
class LinkOpener : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

TEST_F(FormPageTest, AClickAnywhereOnALinkRowOpensItsPage) {
  LinkOpener opener;
  // This diverts https links to the opener, so the click starts no browser.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &opener, "open");
  const QUrl help(QStringLiteral("https://help.velmoria.example/en/remote"));
  auto* link = new MacFormLink(QStringLiteral("Help"), help);
  auto* section = new MacFormSection;
  section->addRow(new MacFormRow(QStringLiteral("Row")));
  section->addRow(link);
  auto window = windowWith(section, QSize(400, 200));
  uitest::showAndWait(window.get());
  EXPECT_EQ(link->height(), 52);
  // The empty middle of the row.
  QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(link->width() / 2, link->height() / 2));
  // The handler is registered for the whole process while the opener is a local object, so the
  // registration has to end before the opener is destroyed.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  // Comparing the whole list also catches a single click that opens the page twice.
  EXPECT_EQ(opener.opened, QList<QUrl>{help});
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
  EXPECT_EQ(accessible->role(), QAccessible::Link);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Help"));
}

TEST_F(FormPageTest, TitleAndSheet) {
  MacFormTitle title(QStringLiteral("Sharing"));
  EXPECT_EQ(title.contentsMargins(), QMargins(0, 8, 0, 4));
  // (Kept in 64ths of a pixel.)
  EXPECT_NEAR(title.font().letterSpacing(), -0.3, 1.0 / 64);
  EXPECT_EQ(title.font().weight(), QFont::Bold);
  // A larger text size keeps the tracking.
  const double standardSize = title.font().pointSizeF();
  VelEnvironment::setTextSize(&title, VelTextSize::xxLarge);
  EXPECT_GT(title.font().pointSizeF(), standardSize);
  EXPECT_NEAR(title.font().letterSpacing(), -0.3, 1.0 / 64);

  auto* sheet = new MacFormSheet(QStringLiteral("Remove this computer?"));
  QLabel* line = sheet->addLine(QStringLiteral(
      "It will no longer be able to connect to this one until you pair the two again. This line is "
      "long enough to wrap."));
  auto* ok = new QPushButton(QStringLiteral("Remove"));
  sheet->addAction(ok);
  auto window = windowWith(sheet, QSize(480, 240));
  uitest::showAndWait(window.get());
  EXPECT_EQ(sheet->width(), 480);
  EXPECT_EQ(sheet->titleLabel()->mapTo(sheet, QPoint(0, 0)), QPoint(24, 24));
  // The line wraps and is shown whole.
  EXPECT_GT(line->height(), QFontMetrics(line->font()).height() * 1.5);
  // A height equal to heightForWidth at the actual width means that no wrapped line is cut off.
  EXPECT_EQ(line->height(), line->heightForWidth(line->width()));
  // It takes the lines' font and colour.
  EXPECT_EQ(line->palette().color(QPalette::WindowText),
            Vel::Palette::secondaryInk.resolve(VelAppearance::light));
  EXPECT_EQ(line->font(), sheet->lines()->font());
  // The action sits at the trailing edge, inside the padding.
  EXPECT_EQ(ok->mapTo(sheet, QPoint(ok->width(), 0)).x(), 480 - 24);
  // The same label is read again after the switch, so its palette must follow the appearance
  // without the sheet being rebuilt.
  uitest::setDark(window.get(), true);
  EXPECT_EQ(line->palette().color(QPalette::WindowText),
            Vel::Palette::secondaryInk.resolve(VelAppearance::dark));
}

}  // namespace
}  // namespace velmoria::ui

#include "FormPageTests.moc"
