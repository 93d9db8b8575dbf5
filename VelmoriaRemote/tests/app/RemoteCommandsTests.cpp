// The application's menu-bar entries: File with Quit (Ctrl+Q), and Help with
// the user guide and the privacy note that ship with the program, opened by
// the desktop's opener, or, when there is none or it answers that it failed,
// a message that says where they are.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>
#include <functional>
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
    std::optional<bool> opens;  // the desktop's answer; none: nothing to open with
    bool asked;                 // the desktop was asked to open it
    const char* says;           // in the message; none when nothing shows
  };
  const Case cases[] = {
      {"installed, the desktop opens it", true, true, true, nullptr},
      {"installed, the opener fails (no program for it)", true, false, true,
       "/opt/velmoria/share/velmoria-remote/"},
      {"installed, no opener", true, std::nullopt, false, "/opt/velmoria/share/velmoria-remote/"},
      {"not installed", false, true, false, "not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    auto* bar = new QMenuBar(&window);
    std::vector<std::string> asked;
    std::vector<std::filesystem::path> opened;
    std::vector<std::function<void(bool)>> answers;
    RemoteCommands::Documents documents{
        .locate = [&](const std::string& name) -> std::optional<std::filesystem::path> {
          asked.push_back(name);
          if (!c.installed) return std::nullopt;
          return std::filesystem::path("/opt/velmoria/share/velmoria-remote") / name;
        },
        .open = {}};
    if (c.opens) {
      documents.open = [&](const std::filesystem::path& file, std::function<void(bool)> done) {
        opened.push_back(file);
        answers.push_back(std::move(done));
      };
    }
    const RemoteCommands::Menus menus = RemoteCommands::install(*bar, documents);
    for (QAction* action : menus.help->actions()) action->trigger();
    EXPECT_EQ(asked, (std::vector<std::string>{ProgramDocuments::userGuide, ProgramDocuments::privacyNote}));
    EXPECT_EQ(opened.size(), c.asked ? 2u : 0u);
    // Nothing shows while the desktop has not answered; then its answer
    // decides.
    if (c.asked) {
      EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty());
      for (const auto& answer : answers) answer(*c.opens);
    }
    const QList<QMessageBox*> messages = window.findChildren<QMessageBox*>();
    if (c.says == nullptr) {
      EXPECT_TRUE(messages.isEmpty());
      continue;
    }
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]->objectName(), ProgramDocuments::userGuide);
    EXPECT_EQ(messages[0]->windowTitle(), "Cannot Open the Document");
    EXPECT_TRUE(messages[0]->text().contains(c.says)) << messages[0]->text().toStdString();
    if (c.installed) {
      EXPECT_TRUE(messages[0]->text().contains(ProgramDocuments::userGuide));
    }
    EXPECT_TRUE(messages[1]->text().contains(c.installed ? ProgramDocuments::privacyNote : c.says));
  }
}

TEST(RemoteCommandsTest, AnAnswerThatComesAfterItsWindowWentShowsNothing) {
  std::function<void(bool)> answer;
  {
    QWidget window;
    auto* bar = new QMenuBar(&window);
    const RemoteCommands::Menus menus = RemoteCommands::install(
        *bar, {.locate = [](const std::string& name) -> std::optional<std::filesystem::path> { return name; },
               .open = [&](const std::filesystem::path&,
                           std::function<void(bool)> done) { answer = std::move(done); }});
    menus.help->actions()[0]->trigger();
  }
  ASSERT_TRUE(answer);
  answer(false);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace
}  // namespace velmoria
