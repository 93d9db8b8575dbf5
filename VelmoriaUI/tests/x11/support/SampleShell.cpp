/*
 * Supplies tests with a throwaway defaults store and a filled window shell. makeSampleShell builds
 * the sidebar first, then the stage page, then the frame that takes both along with a title. The
 * helpers receive the SampleShell being filled, because buttonRow records the primary button in it
 * while the page is built. The struct is shared state after that too: clicks on the selected row
 * are counted in it, so it has to live as long as that row can be clicked.
 */
#include "VelmoriaUI/tests/x11/support/SampleShell.h"

#include "VelmoriaUI/Button/VelButtonBody.h"
#include "VelmoriaUI/Form/MacFormLink.h"
#include "VelmoriaUI/Form/MacFormPage.h"
#include "VelmoriaUI/Form/MacFormRow.h"
#include "VelmoriaUI/Form/MacFormSection.h"
#include "VelmoriaUI/Form/MacFormTitle.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Form/VelLabel.h"
#include "VelmoriaUI/Marks/AppleAppIcon.h"
#include "VelmoriaUI/Marks/MakerMark.h"
#include "VelmoriaUI/Shell/ShellFrame.h"
#include "VelmoriaUI/Shell/ShellSidebar.h"
#include "VelmoriaUI/Shell/SidebarRow.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include "VelmoriaPlatform/Defaults/Defaults.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmoria::uitest {

using namespace ui;

ScratchDefaults::ScratchDefaults() {
  // A writable array rather than a pointer to a literal, since mkdtemp replaces the six X
  // characters in place. Afterwards the array holds the name of the new folder, which the next
  // lines use.
  char pattern[] = "/tmp/velmoria-ui-defaults-XXXXXX";
  EXPECT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  defaults_ = std::make_unique<platform::Defaults>(folder_ / "defaults.json");
}

// The store goes before its folder. Left to the usual member destruction it would outlive the
// folder, because members are destroyed only after this body has run.
ScratchDefaults::~ScratchDefaults() {
  defaults_.reset();
  std::filesystem::remove_all(folder_);
}

// Opens a second store on the same file instead of asking defaults_, so the answer does not come
// from the live object's memory. A test can thus tell a value that was written out from one that
// was merely set.
std::optional<double> ScratchDefaults::storedReal(const std::string& key) const {
  return platform::Defaults(folder_ / "defaults.json").realValue(key);
}

namespace {

// An app icon filling a form row's 28-point slot.
QWidget* appIcon(const char* name) {
  return new AppleAppIcon(QString::fromUtf8(name));
}

// Besides returning the row, this sets shell.primary to the Connect button; the other two buttons
// are not recorded.
QWidget* buttonRow(SampleShell& shell) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  // The stretch comes first and takes the spare width, which pushes the buttons to the right edge.
  layout->addStretch(1);
  layout->addWidget(new VelButtonBody(QStringLiteral("Not Now"), {VelButtonStyle::Kind::secondary}));
  layout->addWidget(new VelButtonBody(QStringLiteral("Syncing"), {VelButtonStyle::Kind::primary, true}));
  shell.primary = new VelButtonBody(QStringLiteral("Connect"), {VelButtonStyle::Kind::primary});
  layout->addWidget(shell.primary);
  return row;
}

// Builds the page from top to bottom: title, two sections, then the buttons. The shell is needed
// only to pass on to buttonRow.
QWidget* stagePage(SampleShell& shell) {
  auto* page = new MacFormPage;
  page->addItem(new MacFormTitle(QStringLiteral("Overview")));

  auto* tools = new MacFormSection(QStringLiteral("Tools"));
  tools->addRow(new MacFormRow(QStringLiteral("Quill"), QStringLiteral("Writes alongside you"),
                               new AgentMark(SupportedAgent::quill), new MacSwitch(QStringLiteral("Quill"))));
  tools->addRow(new MacFormRow(QStringLiteral("Ledger"), QStringLiteral("Keeps the books"),
                               new AgentMark(SupportedAgent::ledger),
                               new MacSwitch(QStringLiteral("Ledger"))));
  // No trailing control is given here, while the two rows above each end in a switch.
  tools->addRow(
      new MacFormRow(QStringLiteral("Parley"), std::nullopt, new MakerMark(MakerMark::Maker::parley, 28)));
  page->addItem(tools);

  auto* apps = new MacFormSection(QStringLiteral("Apps"));
  apps->addRow(new MacFormRow(QStringLiteral("Calendar"), std::nullopt, appIcon("calendar")));
  apps->addRow(new MacFormRow(QStringLiteral("Mail"), std::nullopt, appIcon("mail")));
  apps->addRow(new MacFormRow(QStringLiteral("Something Else"), std::nullopt, appIcon("Spreadsheet")));
  apps->addRow(
      new MacFormLink(QStringLiteral("Help"), QUrl(QStringLiteral("https://help.velmoria.example/"))));
  page->addItem(apps);
  page->addItem(buttonRow(shell));
  return page;
}

}  // namespace

std::unique_ptr<SampleShell> makeSampleShell(platform::Defaults& defaults, std::optional<bool> sidebarOpen) {
  auto shell = std::make_unique<SampleShell>();
  auto* sidebar = new ShellSidebar;
  shell->sidebar = sidebar;
  auto* sections = new SidebarSections;
  auto* library = new SidebarSection(QStringLiteral("Library"));
  // The click action needs a plain pointer, as the unique_ptr itself is moved out to the caller.
  // That move leaves the SampleShell at the same heap address, so the pointer stays good until the
  // caller drops the struct.
  SampleShell* raw = shell.get();
  shell->selectedRow =
      new SidebarRow({QStringLiteral("Overview"), QStringLiteral("rectangle.3.group"), std::nullopt,
                      std::nullopt, std::nullopt, true, [raw] { ++raw->rowClicks; }});
  library->addRow(shell->selectedRow);
  // The empty lambda is still an action, so this row counts as one that can be clicked, though a
  // click changes nothing.
  library->addRow(new SidebarRow({QStringLiteral("Computers"), QStringLiteral("desktopcomputer"), 1234,
                                  std::nullopt, std::nullopt, false, [] {}}));
  library->addRow(new SidebarRow({QStringLiteral("Alerts"), QStringLiteral("exclamationmark.triangle"), 3,
                                  std::nullopt, Vel::Palette::orange, false, [] {}}));
  sections->addSection(library);
  auto* shared = new SidebarSection(QStringLiteral("Shared"));
  // The final {} passes no action at all, in contrast to the empty lambdas of the other rows. That
  // difference is what makes this the plain row.
  shell->plainRow = new SidebarRow({QStringLiteral("Read Only"),
                                    QStringLiteral("lock"),
                                    std::nullopt,
                                    QStringLiteral("new"),
                                    std::nullopt,
                                    false,
                                    {}});
  shared->addRow(shell->plainRow);
  shared->addRow(new SidebarRow({QStringLiteral("Displays"), QStringLiteral("display.2"), std::nullopt,
                                 std::nullopt, std::nullopt, false, [] {}}));
  sections->addSection(shared);
  sidebar->addItem(sections);
  sidebar->addBottom(new SidebarRow({QStringLiteral("Settings"), QStringLiteral("slider.horizontal.3"),
                                     std::nullopt, std::nullopt, std::nullopt, false, [] {}}));

  // Has to come before the frame, which takes the finished page; shell->primary is set during this
  // call.
  shell->stageContent = stagePage(*shell);
  auto* title =
      new VelLabel(QStringLiteral("Library"), {QFont::DemiBold, std::nullopt, {13, VelTextStyle::body}},
                   Vel::Palette::secondaryInk);
  // sidebarOpen goes through unchanged, so an absent value reaches the frame as absent and not as
  // false.
  shell->frame = new ShellFrame(defaults, {sidebar, shell->stageContent, title}, sidebarOpen);
  shell->frame->resize(1000, 640);
  return shell;
}

}  // namespace velmoria::uitest
