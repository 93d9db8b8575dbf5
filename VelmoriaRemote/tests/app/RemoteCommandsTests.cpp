// The application's menu-bar entries: a Help menu with exactly the two web
// links, opened through the handed-in opener.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <vector>

#include "VelmoriaRemote/App/RemoteCommands.h"
#include "VelmoriaUI/Words/PublicLinks.h"

namespace velmoria {
namespace {

TEST(RemoteCommandsTest, TheHelpMenuOpensTheHelpAndPrivacyPages) {
  QMenuBar bar;
  std::vector<QUrl> opened;
  QMenu* help = RemoteCommands::install(bar, [&](const QUrl& url) { opened.push_back(url); });
  ASSERT_EQ(bar.actions().size(), 1);  // no settings, no new-window items
  ASSERT_EQ(help->actions().size(), 2);
  EXPECT_EQ(help->actions()[0]->objectName(), "linkHelp");
  EXPECT_EQ(help->actions()[1]->objectName(), "linkPrivacyPolicy");
  help->actions()[0]->trigger();
  help->actions()[1]->trigger();
  const ui::PublicLinks links(ui::PublicLinks::Product::remote);
  EXPECT_EQ(opened, (std::vector<QUrl>{links.help, links.privacyPolicy}));
  EXPECT_TRUE(opened[0].toString().endsWith("/remote"));
  EXPECT_TRUE(opened[1].toString().contains("/privacy/remote"));
}

}  // namespace
}  // namespace velmoria
