// The application's menu-bar entries: File with Quit (Ctrl+Q), and Help with
// the user guide and the privacy note that ship with the program, opened by
// the desktop's opener, or, when that cannot be, a message that says where
// they are.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <vector>

#include "VelmoriaRemote/App/ProgramDocuments.h"
#include "VelmoriaRemote/App/RemoteCommands.h"

namespace velmoria {
namespace {

TEST(RemoteCommandsTest, FileHoldsQuitAndHelpTheTwoDocuments) {
  QMenuBar bar;
  const RemoteCommands::Menus menus = RemoteCommands::install(bar, {});
  ASSERT_EQ(bar.actions().size(), 2);  // no settings, no new-window items
  EXPECT_EQ(bar.actions()[0], menus.file->menuAction());
  EXPECT_EQ(bar.actions()[1], menus.help->menuAction());
  ASSERT_EQ(menus.file->actions().size(), 1);
  QAction* quit = menus.file->actions()[0];
  EXPECT_EQ(quit->objectName(), "menuQuit");
  EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
  ASSERT_EQ(menus.help->actions().size(), 2);
  EXPECT_EQ(menus.help->actions()[0]->objectName(), "linkHelp");
  EXPECT_EQ(menus.help->actions()[1]->objectName(), "linkPrivacyPolicy");

  // Quit ends the application's event loop.
  QTimer::singleShot(0, quit, &QAction::trigger);
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST(RemoteCommandsTest, ADocumentOpensOrAMessageSaysWhereItIs) {
  struct Case {
    const char* what;
    bool installed;
    bool opens;
    bool opened;
    const char* says;  // in the message; none when nothing shows
  };
  const Case cases[] = {
      {"installed, an opener runs", true, true, true, nullptr},
      {"installed, no opener", true, false, true, "/opt/velmoria/share/velmoria-remote/"},
      {"not installed", false, true, false, "not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    auto* bar = new QMenuBar(&window);
    std::vector<std::string> asked;
    std::vector<std::filesystem::path> opened;
    const RemoteCommands::Menus menus = RemoteCommands::install(
        *bar, {.locate = [&](const std::string& name) -> std::optional<std::filesystem::path> {
                 asked.push_back(name);
                 if (!c.installed) return std::nullopt;
                 return std::filesystem::path("/opt/velmoria/share/velmoria-remote") / name;
               },
               .open =
                   [&](const std::filesystem::path& file) {
                     opened.push_back(file);
                     return c.opens;
                   }});
    for (QAction* action : menus.help->actions()) action->trigger();
    EXPECT_EQ(asked, (std::vector<std::string>{ProgramDocuments::userGuide, ProgramDocuments::privacyNote}));
    EXPECT_EQ(opened.size(), c.opened ? 2u : 0u);
    const QList<QMessageBox*> messages = window.findChildren<QMessageBox*>();
    if (c.says == nullptr) {
      EXPECT_TRUE(messages.isEmpty());
      continue;
    }
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]->objectName(), ProgramDocuments::userGuide);
    EXPECT_TRUE(messages[0]->text().contains(c.says)) << messages[0]->text().toStdString();
    if (c.installed) {
      EXPECT_TRUE(messages[0]->text().contains(ProgramDocuments::userGuide));
    }
    EXPECT_TRUE(messages[1]->text().contains(c.installed ? ProgramDocuments::privacyNote : c.says));
  }
}

}  // namespace
}  // namespace velmoria
