// The application's windows over a keyring locked as after an automatic
// login, on a private bus with nothing on it that could show the unlock
// prompt: each question ends as a cancelled prompt does. The saved
// computers and the paired devices are in the keyring from an earlier
// session.
#include <gtest/gtest.h>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirrorHost/Pairs/MacPairRecord.h"
#include "VelmoriaPlatform/Keychain/tests/support/PrivateKeyring.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"
#include "VelmoriaRemote/Words/KeychainWords.h"
#include "VelmoriaRemote/Words/RemoteTexts.h"
#include "VelmoriaRemote/tests/keyring-x11/support/KeyringScenes.h"
#include "VelmoriaRemote/tests/viewer/support/ViewerTestValues.h"
#include "VelmoriaUI/Glass/RowActionButton.h"

namespace velmoria::keyringtest {
namespace {

using platform::KeychainStatus;
using platform::testing::PrivateKeyring;

class KeyringLockedTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    std::string whyNot;
    keyring_ = PrivateKeyring::start(PrivateKeyring::Kind::keyring, &whyNot);
    if (!keyring_) GTEST_SKIP() << whyNot;
    keyring_->useForThisProcess();
    // An earlier session saved a computer and paired a device.
    ASSERT_TRUE(PairKeychain(std::string(PairKeychain::viewerService))
                    .save(bytesOf(studio_.jsonText()), hexString(studio_.id)));
    ASSERT_TRUE(PairKeychain(std::string(PairKeychain::hostService))
                    .save(bytesOf(device_.jsonText()), hexString(device_.id)));
    ASSERT_TRUE(keyring_->lock(&whyNot)) << whyNot;
  }

  std::unique_ptr<PrivateKeyring> keyring_;
  const MirrorDevicePair studio_ = viewermodeltest::savedPair(0x40, "Studio");
  const MacPairRecord device_ = [] {
    MacPairRecord record = MacPairRecord::make(testsupport::sequence(0x20, 16),
                                               testsupport::secret(testsupport::sequence(0x60, 32)),
                                               MirrorDeviceKind::mac, 10, std::nullopt);
    record.name = "Laptop";
    return record;
  }();
};

TEST_F(KeyringLockedTest, AStartWithTheKeyringLockedSaysSoAndShowsEverythingOnceUnlocked) {
  KeyringDesk desk(desktopKeyring());
  desk.start(/*sharing=*/true);
  desk.openMainWindow();
  ASSERT_TRUE(desk.settle());

  // The unlock was asked for and could not be had: both halves of the
  // window say so, and how to go on.
  HostSection& host = desk.hostSection();
  EXPECT_EQ(desk.host->phase(), HostModel::Phase::failed());
  EXPECT_FALSE(host.failedRow()->isHidden());
  EXPECT_EQ(host.failedRow()->subtitle(), remoteText("keychainLockedRetry"));
  OtherMacsSection& others = desk.otherMacs();
  EXPECT_EQ(shownTitles(*others.section()), std::vector<QString>{remoteText("viewerMacsUnreadableTitle")});
  EXPECT_EQ(others.keyringRow()->subtitle(), remoteText("keychainLockedRetry"));
  EXPECT_FALSE(desk.keychain->isAsking());
  uitest::saveArtefact(uitest::grabOf(desk.window.get()), QStringLiteral("keyring-locked-start"));

  // The user unlocks the keyring and presses the two buttons.
  std::string whyNot;
  ASSERT_TRUE(keyring_->unlock(&whyNot)) << whyNot;
  others.retryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.viewer->isLoaded(); }, 20000));
  EXPECT_EQ(shownTitles(*others.section()), std::vector<QString>{"Studio"});
  EXPECT_EQ(desk.viewer->macs(), std::vector<MirrorDevicePair>{studio_});

  desk.host->restart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.host->phase() == HostModel::Phase::ready(); }, 20000));
  EXPECT_TRUE(host.failedRow()->isHidden());
  ASSERT_EQ(host.deviceRows().size(), 1u);
  EXPECT_EQ(host.deviceRows()[0]->title(), "Laptop");
  ASSERT_FALSE(desk.controller->pairLists.empty());
  EXPECT_EQ(desk.controller->pairLists.back(), std::vector<MirrorPairedDevice>{device_.device()});
  uitest::saveArtefact(uitest::grabOf(desk.window.get()), QStringLiteral("keyring-unlocked"));
}

// The keyring is locked when a new pairing is to be kept: the viewer
// window says why instead of a bare disconnection, the host is told to
// forget the pair, and nothing is kept.
TEST_F(KeyringLockedTest, APairingWhileTheKeyringIsLockedIsNotKeptAndTheViewerWindowSaysWhy) {
  if (!startXvfb(320, 240, "the inviting host")) return;
  KeyringDesk desk(desktopKeyring());
  desk.start(/*sharing=*/false);
  ASSERT_TRUE(desk.settle());
  InvitingHost inviting(xvfb_->display());
  const std::optional<MirrorSessionValues> values = inviting.host.start();
  ASSERT_TRUE(values);
  const auto viewing = desk.view(*values);
  viewing->view->appear();

  const std::optional<screen::StatusContent> problem = problemShown(*viewing->view);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->titleKey, "viewingFailedTitle");
  EXPECT_EQ(problem->message,
            KeychainWords::pairingNotSaved(KeychainStatus::locked, KeychainWords::Side::viewer));
  EXPECT_TRUE(problem->message.startsWith(
      "The pairing could not be saved because the keyring is locked or missing."));
  EXPECT_FALSE(problem->canRetry) << "the invitation is spent: only a new one pairs";
  uitest::saveArtefact(uitest::grabOf(&viewing->window), QStringLiteral("keyring-locked-pairing"));
  EXPECT_EQ(*viewing->view->display()->state(), MirrorDisplay::State::ended);
  EXPECT_TRUE(QTest::qWaitFor([&] { return inviting.unpaired.load(); }, 20000)) << "the host kept the pair";
  EXPECT_FALSE(viewing->view->pairID().has_value());
  viewing->view->disappear();

  // Nothing was kept, in the store or in the keyring.
  std::string whyNot;
  ASSERT_TRUE(keyring_->unlock(&whyNot)) << whyNot;
  EXPECT_EQ(PairKeychain(std::string(PairKeychain::viewerService)).loadAll().size(), 1u)
      << "only the earlier one";
}

}  // namespace
}  // namespace velmoria::keyringtest
