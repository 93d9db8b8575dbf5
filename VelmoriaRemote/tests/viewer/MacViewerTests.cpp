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

  std::unique_ptr<MacViewer> make() { return std::make_unique<MacViewer>(ownID, keychain_, defaults_); }

  std::filesystem::path root_;
  std::shared_ptr<testing::FakePairKeychain> keychain_ = std::make_shared<testing::FakePairKeychain>();
  std::shared_ptr<platform::Defaults> defaults_;
};

TEST_F(MacViewerTest, KeepsItsComputersInTheKeychainAndItsSettingsUnderTheViewerPrefix) {
  const MirrorDevicePair studio = savedPair(0x40, "Studio");
  {
    auto viewer = make();
    EXPECT_FALSE(viewer->connection().route);
    EXPECT_FALSE(viewer->problemMessage());
    EXPECT_EQ(viewer->connection().ownMac(), ownID);
    ASSERT_TRUE(viewer->store()->saveAsLast(studio));
    viewer->store()->setQuality(MirrorQuality::sharp, studio.id);
  }
  // A later launch finds them again.
  auto viewer = make();
  EXPECT_TRUE(viewer->load());
  ASSERT_EQ(viewer->macs().size(), 1u);
  EXPECT_EQ(viewer->macs().front(), studio);
  EXPECT_EQ(viewer->store()->quality(studio.id), MirrorQuality::sharp);
  EXPECT_TRUE(defaults_->bytesValue("remote.viewer.lastPair").has_value());
  EXPECT_TRUE(defaults_->dictionaryValue("remote.viewer.qualities").has_value());

  const auto standard = std::dynamic_pointer_cast<PairKeychain>(MacViewer::standardKeychain());
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->service, "com.velmoria.remote.viewer-pair");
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
  ASSERT_TRUE(viewer->store()->save(studio));
  EXPECT_GT(told, 9);
}

TEST_F(MacViewerTest, RemovingForgetsThePairAndEndsItsViewingOnly) {
  auto viewer = make();
  const MirrorDevicePair studio = savedPair(0x40, "Studio");
  const MirrorDevicePair attic = savedPair(0x60, "Attic");
  ASSERT_TRUE(viewer->store()->save(studio));
  ASSERT_TRUE(viewer->store()->save(attic));

  // Another computer than the one shown: the viewing stays.
  viewer->view(studio);
  const QUuid shown = viewer->connection().route->id;
  viewer->remove(attic);
  ASSERT_TRUE(viewer->isViewing());
  EXPECT_EQ(viewer->connection().route->id, shown);
  ASSERT_EQ(viewer->macs().size(), 1u);
  EXPECT_FALSE(keychain_->data(hexString(attic.id)));

  // The one shown, by its identifier even when the row's record is older.
  MirrorDevicePair older = studio;
  older.addresses.name = "Studio (old)";
  viewer->remove(older);
  EXPECT_FALSE(viewer->isViewing());
  EXPECT_FALSE(viewer->problemMessage());
  EXPECT_TRUE(viewer->macs().empty());
  EXPECT_FALSE(keychain_->data(hexString(studio.id)));

  // A link's viewing is no saved computer's.
  ASSERT_TRUE(viewer->store()->save(studio));
  ASSERT_TRUE(viewer->open(linkTo(std::nullopt)));
  viewer->remove(studio);
  EXPECT_TRUE(viewer->isViewing());
  EXPECT_TRUE(viewer->macs().empty());
}

TEST_F(MacViewerTest, AStoreOutlivingTheModelTellsNobody) {
  auto viewer = make();
  const std::shared_ptr<MacStore> store = viewer->store();
  viewer.reset();
  EXPECT_TRUE(store->save(savedPair(0x40, "Studio")));
}

}  // namespace
}  // namespace velmoria
