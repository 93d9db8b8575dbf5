#include "VelmoriaRemote/App/RemoteCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

#include "VelmoriaPlatform/Desktop/DetachedProcess.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaRemote/App/ProgramDocuments.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"

namespace velmoria::RemoteCommands {

namespace {

std::optional<std::filesystem::path> locateShipped(const std::string& name) {
  std::filesystem::path executable;
  try {
    executable = platform::currentExecutable();
  } catch (const platform::LaunchError&) {
  }
  return ProgramDocuments::locate(name, executable);
}

// Says where the document is, or that it is missing: the user can still
// open it by hand. Over the window whose menu bar holds `menu`.
void tellWhere(const QMenu& menu, const char* name, const std::optional<std::filesystem::path>& where) {
  QWidget* window = menu.parentWidget() != nullptr ? menu.parentWidget()->window() : nullptr;
  const QString text = where ? remoteText("helpNoOpener").arg(QString::fromStdString(where->string()))
                             : remoteText("helpMissing");
  auto* box = new QMessageBox(QMessageBox::Information, remoteText("helpCannotOpenTitle"), text,
                              QMessageBox::Ok, window);
  box->setObjectName(name);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->open();
}

// A Help menu item: the text key of its title (also its object name) and
// the shipped document it opens.
struct DocumentItem {
  const char* key = nullptr;
  const char* document = nullptr;
};

void addDocument(QMenu& menu, DocumentItem item, const Documents& documents) {
  QAction* action = menu.addAction(remoteText(item.key));
  action->setObjectName(item.key);
  QObject::connect(action, &QAction::triggered, &menu, [&menu, document = item.document, documents] {
    const std::optional<std::filesystem::path> where =
        documents.locate ? documents.locate(document) : locateShipped(document);
    if (!where || !documents.open) {
      tellWhere(menu, document, where);
      return;
    }
    // The desktop answers later; the menu's window may have gone by then.
    QPointer<QMenu> alive(&menu);
    documents.open(*where, [alive, document, where](bool opened) {
      if (!opened && alive) tellWhere(*alive, document, where);
    });
  });
}

}  // namespace

Menus install(QMenuBar& menuBar, const Documents& documents) {
  Menus menus;
  menus.file = menuBar.addMenu(remoteText("menuFile"));
  menus.file->setObjectName("file");
  QAction* quit = menus.file->addAction(remoteText("menuQuit"));
  quit->setObjectName("menuQuit");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  QObject::connect(quit, &QAction::triggered, menus.file, [] { QCoreApplication::quit(); });

  menus.help = menuBar.addMenu(remoteText("menuHelp"));
  menus.help->setObjectName("help");
  addDocument(*menus.help, {.key = "linkHelp", .document = ProgramDocuments::userGuide}, documents);
  addDocument(*menus.help, {.key = "linkPrivacyPolicy", .document = ProgramDocuments::privacyNote},
              documents);
  return menus;
}

}  // namespace velmoria::RemoteCommands
