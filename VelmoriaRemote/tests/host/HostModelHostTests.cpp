// The host model over the real host controller, in this process: sessions
// on a private X server, the pair secrets in the keyring on the private
// session bus, invitations offered at the loopback address only, and a
// viewer made of the protocol library's pieces. Skipped with a message where
// the X server or the keyring is missing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaMirrorHost/Controller/MirrorHostController.h"
#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/tests/TestSupport/MirrorTestViewer.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"
#include "VelmoriaRemote/Models/HostModel.h"
#include "VelmoriaRemote/Models/MirrorHostControllerLink.h"

namespace velmoria {

void PrintTo(const HostModelPhase& phase, std::ostream* out) {
  *out << phase.describe();
}

namespace {

using Phase = HostModelPhase;
using hosttest::MirrorTestViewer;

class HostModelHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot = platform::testing::keyringSkipReason();
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    xvfb_ = testsupport::XvfbServer::start(320, 240, &whyNot);
    if (!xvfb_) GTEST_SKIP() << whyNot;
    char pattern[] = "/tmp/velmoria-hostmodel-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    platform::MainQueue::setCurrent(loop_);
    defaults_ = std::make_shared<platform::Defaults>(root_ / "defaults.json");
    keychain_ = std::make_shared<PairKeychain>(platform::testing::uniqueTestService("host-model"));
  }

  void TearDown() override {
    model_.reset();
    host_.reset();
    // The keychain queue's work (writing into the test's folder among it)
    // ends before the folder goes.
    EXPECT_TRUE(keychainQueue_.settle());
    if (loop_) loop_->runUntilIdle();
    if (services_) services_->shutdown();
    if (keychain_) {
      for (const PairKeychainStorage::Item& item : keychain_->loadAll())
        keychain_->deleteAccount(item.account);
    }
    platform::MainQueue::setCurrent(nullptr);
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  // The model over a controller for the private display; `overrides` stand
  // for the test setting that forces a permission missing.
  void makeModel(platform::PermissionOverrides overrides = {}) {
    services_ = std::make_shared<HostServices>(HostServices::Options{
        .display = xvfb_->display(), .pulseServer = {}, .permissionOverrides = overrides});
    MirrorHostController::Factories factories = MirrorHostController::Factories::of(services_);
    factories.addresses = [addresses = addresses_] { return *addresses; };
    MirrorHostController::Services controllerServices;
    controllerServices.main = loop_;
    MirrorHostController::Options controllerOptions;
    controllerOptions.settings.framesPerSecond = 10;
    host_ = MirrorHostController::create(std::move(factories), controllerServices, controllerOptions);

    HostModel::Services services;
    services.controller = std::make_shared<MirrorHostControllerLink>(host_);
    services.main = loop_;
    services.keychain = keychainQueue_.queue();
    services.permissions = services_->permissions();
    services.trustScheduling = services_->inputTrustScheduling(loop_);
    services.hostName = "Desk";
    const std::string dead = "unix:path=" + (root_ / "no-bus").string();
    services.power.buses = {.system = dead, .session = dead};
    model_ = HostModel::create(defaults_, MacPairStore(keychain_, root_ / MacPairStore::removedFileName),
                               std::move(services));
    // The paired devices are read off the main thread first.
    EXPECT_TRUE(keychainQueue_.settle());
  }

  bool runUntil(const std::function<bool()>& done) { return loop_->runUntil(done, std::chrono::seconds(20)); }

  // Adds a device and waits for its link.
  MirrorSessionValues openInvitation() {
    model_->addDevice();
    EXPECT_EQ(model_->phase(), Phase::opening());
    EXPECT_TRUE(runUntil([&] { return model_->phase().isWaiting(); })) << model_->phase().describe();
    return MirrorPairingLink::values(model_->phase().link, HostModel::linkScheme);
  }

  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  std::filesystem::path root_;
  std::shared_ptr<platform::TestMainLoop> loop_ = std::make_shared<platform::TestMainLoop>();
  testing::KeychainQueueForTests keychainQueue_{loop_};
  std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<PairKeychain> keychain_;
  std::shared_ptr<std::vector<std::string>> addresses_ =
      std::make_shared<std::vector<std::string>>(std::vector<std::string>{"127.0.0.1"});
  std::shared_ptr<HostServices> services_;
  std::shared_ptr<MirrorHostController> host_;
  std::shared_ptr<HostModel> model_;
};

TEST_F(HostModelHostTest, AViewerComesInThroughTheInvitationAndIsDisconnected) {
  makeModel();
  model_->setOn(true);
  EXPECT_EQ(model_->phase(), Phase::ready());
  EXPECT_TRUE(host_->isEnabled());

  const MirrorSessionValues values = openInvitation();
  EXPECT_EQ(values.addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(values.name, "Desk");
  EXPECT_EQ(values.mac, model_->pairs().macID());
  EXPECT_NE(values.port, 0);

  MirrorTestViewer::Options options;
  options.decode = false;
  const auto viewer = MirrorTestViewer::connect(values, options);
  ASSERT_TRUE(viewer->waitForReady());
  ASSERT_TRUE(runUntil([&] { return model_->connections().size() == 1; }));
  EXPECT_EQ(model_->phase(), Phase::ready());  // the link is gone
  EXPECT_FALSE(model_->isAdding());
  EXPECT_EQ(model_->connections()[0].requestID, std::string(HostModel::addDeviceRequest));

  model_->disconnectAll();
  ASSERT_TRUE(runUntil([&] { return model_->connections().empty(); }));
  EXPECT_TRUE(viewer->waitForEnd());
  EXPECT_EQ(model_->phase(), Phase::ready());
}

TEST_F(HostModelHostTest, WithoutAnAddressTheInvitationFailsWithNoNetwork) {
  addresses_->clear();
  makeModel();
  model_->setOn(true);
  model_->addDevice();
  ASSERT_TRUE(runUntil([&] { return model_->phase() != Phase::opening(); }));
  EXPECT_EQ(model_->phase(), Phase::noNetwork());
  EXPECT_TRUE(model_->isAdding());

  addresses_->push_back("127.0.0.1");
  model_->restart();  // a new invitation, not only a start
  EXPECT_TRUE(runUntil([&] { return model_->phase().isWaiting(); }));
}

TEST_F(HostModelHostTest, ScreenRecordingForcedMissingNeedsScreenRecording) {
  platform::PermissionOverrides overrides;
  overrides.screenCaptureForcedMissing = true;
  makeModel(overrides);
  model_->setOn(true);
  EXPECT_EQ(model_->phase(), Phase::needsScreenRecording());
  EXPECT_FALSE(model_->hasScreenRecording());

  model_->addDevice();  // the controller refuses the invitation for the same reason
  ASSERT_TRUE(runUntil([&] { return model_->phase() != Phase::opening(); }));
  EXPECT_EQ(model_->phase(), Phase::needsScreenRecording());
}

}  // namespace
}  // namespace velmoria
