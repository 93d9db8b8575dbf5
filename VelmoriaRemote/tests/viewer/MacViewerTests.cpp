// The viewer model over an in-memory keychain and defaults in a folder of
// the test's own: its store, the links and saved computers it shows, what
// removing does, and what it announces.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"
#include "VelmoriaRemote/Viewer/MacViewer.h"
#include "VelmoriaRemote/tests/viewer/support/ViewerTestValues.h"

namespace velmoria {
namespace {

using viewermodeltest::invitation;
using viewermodeltest::savedPair;

const Bytes ownID = testsupport::sequence(0x10, 16);

QUrl linkTo(std::optional<Bytes> mac, std::string_view scheme = "com.velmoria.remote") {
  return QUrl(QString::fromStdString(MirrorPairingLink::make(scheme, invitation(4000, std::move(mac)))));
}

class MacViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmoria-macviewer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    defaults_ = std::make_shared<platform::Defaults>(root_ / "defaults.json");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // A model as the application makes one, once its store's first read is over.
  std::unique_ptr<MacViewer> make() {
    auto viewer = std::make_unique<MacViewer>(ownID, keychain_, keychainQueue_.queue(), defaults_);
    EXPECT_TRUE(keychainQueue_.settle());
    return viewer;
  }
  bool save(MacViewer& viewer, const MirrorDevicePair& pair, bool asLast = false) {
    if (asLast) {
      viewer.store()->saveAsLast(pair);
    } else {
      viewer.store()->save(pair);
    }
    return keychainQueue_.settle() && keychain_->data(hexString(pair.id)).has_value();
  }
  void settle() { ASSERT_TRUE(keychainQueue_.settle()); }

  std::filesystem::path root_;
  std::shared_ptr<testing::FakePairKeychain> keychain_ = std::make_shared<testing::FakePairKeychain>();
  std::shared_ptr<platform::TestMainLoop> loop_ = std::make_shared<platform::TestMainLoop>();
  testing::KeychainQueueForTests keychainQueue_{loop_};
  std::shared_ptr<platform::Defaults> defaults_;
};

TEST_F(MacViewerTest, KeepsItsComputersInTheKeychainAndItsSettingsUnderTheViewerPrefix) {
  const MirrorDevicePair studio = savedPair(0x40, "Studio");
  {
    auto viewer = make();
    EXPECT_FALSE(viewer->connection().route);
    EXPECT_FALSE(viewer->problemMessage());
    EXPECT_EQ(viewer->connection().ownMac(), ownID);
    ASSERT_TRUE(save(*viewer, studio, /*asLast=*/true));
    viewer->store()->setQuality(MirrorQuality::sharp, studio.id);
  }
  // A later launch finds them again.
  auto viewer = make();
  EXPECT_TRUE(viewer->isLoaded());
  ASSERT_EQ(viewer->macs().size(), 1u);
  EXPECT_EQ(viewer->macs().front(), studio);
  EXPECT_EQ(viewer->store()->quality(studio.id), MirrorQuality::sharp);
  EXPECT_TRUE(defaults_->bytesValue("remote.viewer.lastPair").has_value());
  EXPECT_TRUE(defaults_->dictionaryValue("remote.viewer.qualities").has_value());

  const auto standard =
      std::dynamic_pointer_cast<PairKeychain>(MacViewer::standardKeychain(*keychainQueue_.queue()));
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->service, "com.velmoria.remote.viewer-pair");
  EXPECT_EQ(standard->prompts, keychainQueue_.queue()->prompts()) << "its questions are told to the queue";
}

TEST_F(MacViewerTest, OpensLinksAndAnnouncesEveryOperation) {
  auto viewer = make();
  int told = 0;
  const auto watch = viewer->subscribe([&] { ++told; });

  EXPECT_TRUE(viewer->open(linkTo(std::nullopt)));
  EXPECT_TRUE(viewer->isViewing());
  EXPECT_EQ(told, 1);
  const QUuid first = viewer->connection().route->id;
  // QUrl keeps what the link says; the scheme is compared without case.
  EXPECT_TRUE(viewer->open(linkTo(std::nullopt, "COM.VELMORIA.REMOTE")));
  EXPECT_NE(viewer->connection().route->id, first);
  EXPECT_EQ(told, 2);

  EXPECT_FALSE(viewer->open(linkTo(ownID)));
  EXPECT_FALSE(viewer->isViewing());
  EXPECT_EQ(viewer->problemMessage(), "viewerOwnMac");
  EXPECT_FALSE(viewer->open(std::nullopt));
  EXPECT_EQ(viewer->problemMessage(), "viewerNotOurLink");
  EXPECT_FALSE(viewer->open(QUrl()));
  EXPECT_EQ(viewer->problemMessage(), "viewerNotOurLink");
  EXPECT_EQ(told, 5);

  viewer->clearProblem();
  EXPECT_FALSE(viewer->problemMessage());
  EXPECT_EQ(told, 6);

  const MirrorDevicePair studio = savedPair(0x40, "Studio");
  viewer->view(studio);
  viewer->view(studio);  // the same: announced, nothing changed
  EXPECT_EQ(told, 8);
  viewer->closeViewing();
  EXPECT_FALSE(viewer->isViewing());
  EXPECT_EQ(told, 9);

  // The store's list changing is announced too.
  ASSERT_TRUE(save(*viewer, studio));
  EXPECT_GT(told, 9);
}

TEST_F(MacViewerTest, RemovingForgetsThePairAndEndsItsViewingOnly) {
  auto viewer = make();
  const MirrorDevicePair studio = savedPair(0x40, "Studio");
  const MirrorDevicePair attic = savedPair(0x60, "Attic");
  ASSERT_TRUE(save(*viewer, studio));
  ASSERT_TRUE(save(*viewer, attic));

  // Another computer than the one shown: the viewing stays.
  viewer->view(studio);
  const QUuid shown = viewer->connection().route->id;
  viewer->remove(attic);
  settle();
  ASSERT_TRUE(viewer->isViewing());
  EXPECT_EQ(viewer->connection().route->id, shown);
  ASSERT_EQ(viewer->macs().size(), 1u);
  EXPECT_FALSE(keychain_->data(hexString(attic.id)));

  // The one shown, by its identifier even when the row's record is older.
  MirrorDevicePair older = studio;
  older.addresses.name = "Studio (old)";
  viewer->remove(older);
  settle();
  EXPECT_FALSE(viewer->isViewing());
  EXPECT_FALSE(viewer->problemMessage());
  EXPECT_TRUE(viewer->macs().empty());
  EXPECT_FALSE(keychain_->data(hexString(studio.id)));

  // A link's viewing is no saved computer's.
  ASSERT_TRUE(save(*viewer, studio));
  ASSERT_TRUE(viewer->open(linkTo(std::nullopt)));
  viewer->remove(studio);
  settle();
  EXPECT_TRUE(viewer->isViewing());
  EXPECT_TRUE(viewer->macs().empty());
}

TEST_F(MacViewerTest, AStoreOutlivingTheModelTellsNobody) {
  auto viewer = make();
  const std::shared_ptr<MacStore> store = viewer->store();
  viewer.reset();
  store->save(savedPair(0x40, "Studio"));
  settle();
  EXPECT_EQ(store->macs().size(), 1u);
}

// What the main window reads of the saved list while the keyring holds it
// up: that it is asking, and why the list could not be read; the retry
// reads it.
TEST_F(MacViewerTest, TellsWhatHoldsTheSavedListUpAndReadsItAgainWhenAsked) {
  ASSERT_TRUE(
      keychain_->save(bytesOf(savedPair(0x40, "Studio").jsonText()), hexString(savedPair(0x40, "").id)));
  keychain_->failLoads = true;
  auto viewer = make();
  int told = 0;
  const auto watch = viewer->subscribe([&] { ++told; });
  EXPECT_FALSE(viewer->isLoaded());
  EXPECT_EQ(viewer->loadProblem(), platform::KeychainStatus::locked);
  EXPECT_TRUE(viewer->macs().empty());
  EXPECT_FALSE(viewer->isAskingForKeyring());

  // The keyring's questions are announced as the queue hears of them.
  keychainQueue_.queue()->prompts()->tell(true);
  ASSERT_TRUE(loop_->runUntil([&] { return viewer->isAskingForKeyring(); }));
  keychainQueue_.queue()->prompts()->tell(false);
  ASSERT_TRUE(loop_->runUntil([&] { return !viewer->isAskingForKeyring(); }));
  EXPECT_EQ(told, 2);

  keychain_->failLoads = false;
  viewer->load();
  settle();
  EXPECT_TRUE(viewer->isLoaded());
  EXPECT_FALSE(viewer->loadProblem().has_value());
  EXPECT_EQ(viewer->macs().size(), 1u);
  EXPECT_GE(told, 4) << "the list and the problem";
}

}  // namespace
}  // namespace velmoria
