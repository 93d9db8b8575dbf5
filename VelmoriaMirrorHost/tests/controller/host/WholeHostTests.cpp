// The whole host in one process: the controller with the pair listener and
// sessions that capture a private X server and encode with the software
// encoder, its paired devices kept by MacPairs in the real keyring (a Secret
// Service on a private session bus), wired as the application wires them. A
// viewer invited once is stored in the keyring and comes back by itself
// through the pair listener. Skipped with a message without an X server or a
// keyring.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Channel/MirrorChannel.h"
#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaMirrorHost/Pairs/MacPairs.h"
#include "VelmoriaMirrorHost/Services/HostServices.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaMirrorHost/tests/TestSupport/QuietHostServices.h"
#include "VelmoriaMirrorHost/tests/TestSupport/ScreenPainter.h"
#include "VelmoriaMirrorHost/tests/controller/support/ControllerRig.h"
#include "VelmoriaMirrorHost/tests/session/x11/support/X11SessionRig.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using hosttest::ControllerRig;
using hosttest::MirrorTestViewer;
using hosttest::ScreenPainter;

constexpr int width = 320;
constexpr int height = 240;

std::size_t videoFrames(const std::vector<MirrorMessage>& messages) {
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [](const auto& message) {
    return std::holds_alternative<MirrorMessage::Video>(message.value);
  }));
}

class WholeHostTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    const std::string reason = platform::testing::keyringSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    if (!startXvfb(width, height, "the whole host")) return;
    ScreenPainter painter(xvfb_->display(), 0, 0, width, height);
    ASSERT_TRUE(painter.ready());
    painter.fill(0, 0, width, height, ScreenPainter::Colour{200, 60, 40});

    char pattern[] = "/tmp/velmoria-wholehost-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    keychain_ = std::make_shared<PairKeychain>(platform::testing::uniqueTestService("whole-host"));
    defaults_ = std::make_shared<platform::Defaults>(root_ / "defaults.json");

    host_ = std::make_unique<HostServices>(hosttest::quietHostServices({.display = xvfb_->display()}));

    launch();
  }

  void TearDown() override {
    pairs_.reset();
    keychainQueue_.reset();
    rig_.reset();
    host_.reset();
    if (keychain_) {
      for (const PairKeychainStorage::Item& item : keychain_->loadAll())
        keychain_->deleteAccount(item.account);
    }
    if (!root_.empty()) fs::remove_all(root_);
  }

  MacPairStore store() const { return MacPairStore(keychain_, root_ / MacPairStore::removedFileName); }

  // What the application does at launch: a controller whose sessions are
  // real, the list loaded from the keyring, the controller given this
  // computer's identity, the remembered pair port, the devices and the
  // callbacks that keep the list.
  void launch() {
    rig_.reset();
    ControllerRig::Options options;
    options.makeSession = [this](MirrorHostSession::Parameters parameters) {
      parameters.services = MirrorHostSession::Services::of(*host_);
      parameters.parts.makeEncoder = hosttest::smallSoftwareEncoder;
      return MirrorHostSession::create(std::move(parameters));
    };
    options.settings.maxLongEdge = width;
    rig_ = std::make_unique<ControllerRig>(options);
    keychainQueue_ = std::make_unique<testing::KeychainQueueForTests>(rig_->loop);
    pairs_ = MacPairs::create(store(), keychainQueue_->queue(), defaults_, "remote.");
    ASSERT_EQ(keychainQueue_->await<bool>([&](MacPairs::Done done) { pairs_->load(std::move(done)); }), true);
    MirrorHostController& controller = *rig_->controller;
    controller.setIdentity({"Test host", pairs_->macID(), pairs_->pairPort()});
    MirrorHostController::Callbacks callbacks;
    // Answered once the keyring has stored the device.
    callbacks.onPaired = [this](const MirrorPairedDevice& device, const std::optional<std::string>& requestID,
                                MirrorHostController::PairedReply reply) {
      pairs_->add(device, requestID, std::move(reply));
    };
    callbacks.onPairCancelled = [this](const Bytes& pair) { pairs_->remove(pair); };
    callbacks.onUnpaired = [this](const Bytes& pair) { pairs_->remove(pair); };
    callbacks.onPairPortChanged = [this](std::uint16_t port) { pairs_->setPairPort(port); };
    callbacks.onPairForm = [this](const Bytes& pair, MirrorMacForm form) { pairs_->setForm(form, pair); };
    callbacks.onPairName = [this](const Bytes& pair, const std::string& name) {
      pairs_->setName(name, pair);
    };
    controller.setCallbacks(std::move(callbacks));
    std::vector<MirrorPairedDevice> devices;
    for (const MacPairRecord& record : pairs_->records()) devices.push_back(record.device());
    controller.setPairs(devices);
  }

  // The records a fresh read of the keyring finds.
  std::vector<MacPairRecord> stored() const { return store().load(); }

  fs::path root_;
  std::shared_ptr<PairKeychain> keychain_;
  std::shared_ptr<platform::Defaults> defaults_;
  std::unique_ptr<HostServices> host_;
  std::unique_ptr<ControllerRig> rig_;
  std::unique_ptr<testing::KeychainQueueForTests> keychainQueue_;
  std::shared_ptr<MacPairs> pairs_;
};

TEST_F(WholeHostTest, AnInvitedViewerIsStoredInTheKeyringAndComesBackThroughThePairListener) {
  rig_->enable();
  MirrorHostController& controller = *rig_->controller;
  ASSERT_NE(controller.identity().pairPort, 0);
  EXPECT_EQ(pairs_->pairPort(), controller.identity().pairPort);
  EXPECT_TRUE(stored().empty());

  // Invitation, pairing, stored: the pair is in the keyring before the viewer hears of it.
  std::shared_ptr<MirrorTestViewer> inviting;
  const std::optional<MirrorDevicePair> pair = rig_->pairViewer(&inviting);
  ASSERT_TRUE(pair);
  const std::vector<MacPairRecord> records = stored();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front().id, pair->id);
  EXPECT_EQ(records.front().key, pair->key);
  EXPECT_EQ(records.front().owner, std::optional<std::string>("add-device"));
  ASSERT_EQ(keychain_->loadAll().size(), 1u);
  EXPECT_EQ(keychain_->loadAll().front().account, hexString(pair->id));
  EXPECT_EQ(pairs_->records(), records);
  EXPECT_EQ(pair->mac, controller.identity().macID);
  EXPECT_EQ(pair->addresses.port, controller.identity().pairPort);
  EXPECT_EQ(pair->addresses.addresses, rig_->addresses);
  // The screen reaches the inviting viewer through the real capture and encoder.
  EXPECT_TRUE(inviting->waitFor([](const MirrorTestViewer::State& state) { return state.keyFrames >= 1; }));

  inviting->close();
  ASSERT_TRUE(rig_->run([&] { return controller.connections().empty(); }));

  // The viewer dials the pair port with its proof and gets a seat of its own.
  auto back = rig_->dial(*pair, {.name = std::string("Studio"), .formByte = 2});
  auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&back.outcome.value);
  ASSERT_NE(connected, nullptr);
  EXPECT_EQ(connected->addresses.port, controller.identity().pairPort);
  ASSERT_TRUE(rig_->run([&] { return controller.connections().size() == 1; }));
  const MirrorHostConnection seat = controller.connections().front();
  EXPECT_EQ(seat.pair, std::optional<Bytes>(pair->id));
  EXPECT_FALSE(seat.requestID.has_value());
  EXPECT_TRUE(seat.controls);
  EXPECT_TRUE(back.messages->waitFor([](const auto& messages) { return videoFrames(messages) >= 1; }));

  // What the returning viewer told of itself is kept in its keyring record.
  ASSERT_TRUE(keychainQueue_->settle());
  const std::vector<MacPairRecord> updated = stored();
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated.front().name, std::optional<std::string>("Studio"));
  EXPECT_EQ(updated.front().form, std::optional<MirrorMacForm>(MirrorMacForm::iMac));
  EXPECT_EQ(updated.front().key, pair->key);
  connected->channel->cancel();
}

TEST_F(WholeHostTest, APairInTheKeyringIsServedAfterARelaunchAndARemovedOneIsForgotten) {
  rig_->enable();
  const std::optional<MirrorDevicePair> pair = rig_->pairViewer();
  ASSERT_TRUE(pair);
  const std::uint16_t port = rig_->controller->identity().pairPort;

  // The next launch reads the list, the identity and the port back, and
  // the pair listener binds the remembered port again.
  const Bytes macID = rig_->controller->identity().macID;
  launch();
  EXPECT_EQ(rig_->controller->identity().macID, macID);
  EXPECT_EQ(rig_->controller->identity().pairPort, port);
  ASSERT_EQ(pairs_->records().size(), 1u);
  EXPECT_EQ(rig_->controller->pairs().count(pair->id), 1u);
  rig_->enable();
  EXPECT_EQ(rig_->controller->identity().pairPort, port);
  EXPECT_EQ(pairs_->pairPort(), port);
  auto back = rig_->dial(*pair);
  auto* connected = std::get_if<MirrorPairDialOutcome::Connected>(&back.outcome.value);
  ASSERT_NE(connected, nullptr);
  ASSERT_TRUE(rig_->run([&] {
    const auto& list = rig_->controller->connections();
    return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.pair == pair->id; });
  }));

  // The user removes the device: gone from the keyring, its seat closed, the viewer told it is forgotten.
  pairs_->remove(pair->id);
  rig_->controller->removePair(pair->id);
  ASSERT_TRUE(keychainQueue_->settle());
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(keychain_->loadAll().empty());
  EXPECT_TRUE(store().readRemoved().empty());
  EXPECT_TRUE(rig_->controller->connections().empty());
  ASSERT_TRUE(rig_->run([&] { return rig_->controller->pairListener() != nullptr; }));
  EXPECT_TRUE(std::holds_alternative<MirrorPairDialOutcome::Forgotten>(rig_->dial(*pair).outcome.value));
  connected->channel->cancel();
}

}  // namespace
}  // namespace velmoria
