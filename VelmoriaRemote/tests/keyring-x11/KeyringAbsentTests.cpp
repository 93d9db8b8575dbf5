// The application's windows on a desktop without any keyring: the session
// bus is there, but no Secret Service answers on it. Pair secrets are never
// kept anywhere else, so the windows say that no keyring is available.
#include <gtest/gtest.h>

#include "VelmoriaPlatform/Keychain/tests/support/PrivateKeyring.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "VelmoriaRemote/Words/KeychainWords.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaRemote/tests/keyring-x11/support/KeyringScenes.h"

namespace velmoria::keyringtest {
namespace {

using platform::KeychainStatus;
using platform::testing::PrivateKeyring;

class KeyringAbsentTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    std::string whyNot;
    bus_ = PrivateKeyring::start(PrivateKeyring::Kind::noSecretService, &whyNot);
    if (!bus_) GTEST_SKIP() << whyNot;
    bus_->useForThisProcess();
  }

  std::unique_ptr<PrivateKeyring> bus_;
};

TEST_F(KeyringAbsentTest, TheWindowsSayNoKeyringIsAvailableAndPairingKeepsNothing) {
  if (!startXvfb(320, 240, "the inviting host")) return;
  KeyringDesk desk(desktopKeyring());
  desk.start(/*sharing=*/true);
  desk.openMainWindow();
  ASSERT_TRUE(desk.settle());

  EXPECT_EQ(desk.hostSection().failedRow()->subtitle(), remoteText("keychainUnavailableRetry"));
  EXPECT_EQ(shownTitles(*desk.otherMacs().section()),
            std::vector<QString>{remoteText("viewerMacsUnreadableTitle")});
  EXPECT_EQ(desk.otherMacs().keyringRow()->subtitle(), remoteText("keychainUnavailableRetry"));
  uitest::saveArtefact(uitest::grabOf(desk.window.get()), QStringLiteral("keyring-absent-start"));

  // A link from another computer: it connects, pairs, and cannot keep the
  // pairing; the window says that no keyring is available.
  InvitingHost inviting(xvfb_->display());
  const std::optional<MirrorSessionValues> values = inviting.host.start();
  ASSERT_TRUE(values);
  const auto viewing = desk.view(*values);
  viewing->view->appear();
  const std::optional<screen::StatusContent> problem = problemShown(*viewing->view);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message,
            KeychainWords::pairingNotSaved(KeychainStatus::unavailable, KeychainWords::Side::viewer));
  EXPECT_TRUE(problem->message.contains("No keyring is available")) << problem->message.toStdString();
  uitest::saveArtefact(uitest::grabOf(&viewing->window), QStringLiteral("keyring-absent-pairing"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return inviting.unpaired.load(); }, 20000)) << "the host kept the pair";
  EXPECT_TRUE(desk.viewer->macs().empty());
  viewing->view->disappear();
}

}  // namespace
}  // namespace velmoria::keyringtest
