#include "VelmoriaRemote/App/RemoteCommands.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>

#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaUI/Words/PublicLinks.h"

namespace velmoria::RemoteCommands {

namespace {

QAction* addLink(QMenu& menu, const char* key, std::function<QUrl(const ui::PublicLinks&)> address,
                 const OpenUrl& openUrl) {
  QAction* action = menu.addAction(remoteTexts().text(key));
  action->setObjectName(key);
  QObject::connect(action, &QAction::triggered, &menu, [address = std::move(address), openUrl] {
    const QUrl url = address(ui::PublicLinks(ui::PublicLinks::Product::remote));
    if (openUrl) {
      openUrl(url);
    } else {
      QDesktopServices::openUrl(url);
    }
  });
  return action;
}

}  // namespace

QMenu* install(QMenuBar& menuBar, OpenUrl openUrl) {
  QMenu* help = menuBar.addMenu(remoteTexts().text("menuHelp"));
  help->setObjectName("help");
  addLink(
      *help, "linkHelp", [](const ui::PublicLinks& links) { return links.help; }, openUrl);
  addLink(
      *help, "linkPrivacyPolicy", [](const ui::PublicLinks& links) { return links.privacyPolicy; }, openUrl);
  return help;
}

}  // namespace velmoria::RemoteCommands
