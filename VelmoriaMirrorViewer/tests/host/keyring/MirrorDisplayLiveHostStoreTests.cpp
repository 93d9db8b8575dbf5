// The display controller bound to the computer store over the real keyring
// (a Secret Service on a private session bus; scripts/with-test-services
// starts one), against a real host session on a private X server: a pairing
// through the invitation is saved, and the next start of the application
// dials the host as the saved pair. Skipped with a message where no keyring
// or X server answers.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirrorViewer/Store/MacStore.h"
#include "VelmoriaMirrorViewer/tests/display/support/DisplayRig.h"
#include "VelmoriaMirrorViewer/tests/host/support/LiveHost.h"
#include "VelmoriaMirrorViewer/tests/host/support/TestPairListener.h"
#include "VelmoriaMirrorViewer/tests/support/KeyringMacStore.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using displaytest::DisplayRig;
using livetest::LiveHost;
using livetest::TestPairListener;
using State = MirrorDisplay::State;

const Bytes hostMac(16, 0x5A);

// As the application makes it: this computer's form byte and name go with
// every connection, so the host tells its own form back.
MirrorDisplay::Parameters applicationParameters() {
  MirrorDisplay::Parameters parameters;
  parameters.formByte = 0;
  parameters.name = "Viewer";
  return parameters;
}

class MirrorDisplayLiveHostStoreTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    const std::string reason = platform::testing::keyringSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    if (!startXvfb(320, 240, "the display controller saving a real host's pair")) return;
    keyring_.emplace("display-store", rig_.loop);
  }

  // A store as a fresh start of the application makes it.
  std::shared_ptr<MacStore> launch() { return keyring_->launch(); }
  // The binding the application makes: every pair accepted, none owned.
  void bind(const std::shared_ptr<MacStore>& store) {
    rig_.display->bindStore({store, std::nullopt, nullptr, [this](const Bytes& id) { saved_.push_back(id); },
                             [this](platform::KeychainStatus) { ++failed_; }});
  }
  bool waitFor(const std::function<bool()>& done) { return rig_.loop->runUntil(done, 20s); }

  // Outlives the display bound to its stores.
  std::optional<viewertest::KeyringMacStore> keyring_;
  DisplayRig rig_{applicationParameters()};
  std::vector<Bytes> saved_;
  int failed_ = 0;
};

TEST_F(MirrorDisplayLiveHostStoreTest, APairingThroughTheLinkIsSavedAndTheNextStartDialsAsTheSavedPair) {
  MirrorDisplay& display = *rig_.display;
  TestPairListener listener;
  {
    auto store = launch();
    ASSERT_TRUE(store->loaded());
    bind(store);
    LiveHost host(xvfb_->display(), std::nullopt, MirrorHostSession::Pairing{hostMac, 60s});
    host.storePairsWith(listener);
    const auto values = host.start();
    ASSERT_TRUE(values);
    display.connect(*values, MirrorDeviceKind::mac, MirrorQuality::standard);

    // Saved as the last used computer, then completed with where the host
    // listens for its pairs and what kind of computer it is.
    ASSERT_TRUE(waitFor([&] {
      return !store->macs().empty() && store->macs().front().addresses == listener.addresses() &&
             store->macs().front().form == MirrorMacForm::mini;
    }));
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(failed_, 0);
    ASSERT_EQ(store->macs().size(), 1u);
    EXPECT_EQ(store->macs().front().id, saved_.front());
    EXPECT_EQ(store->macs().front().mac, hostMac);
    EXPECT_FALSE(store->macs().front().owner.has_value());
    EXPECT_EQ(store->lastID(), std::optional(saved_.front()));
    EXPECT_EQ(display.pair()->value().id, saved_.front());

    display.closeFromScreen();
    EXPECT_TRUE(host.waitForEnded());
  }

  // The application starts again: the pair comes back from the keyring,
  // key and all, with a quality the user chose for it earlier.
  auto store = launch();
  ASSERT_EQ(store->macs().size(), 1u);
  const MirrorDevicePair pair = store->macs().front();
  EXPECT_EQ(pair.id, saved_.front());
  EXPECT_EQ(pair.addresses, listener.addresses());
  EXPECT_EQ(pair.form, std::optional(MirrorMacForm::mini));
  EXPECT_EQ(store->lastMac(), std::optional(pair));
  store->setQuality(MirrorQuality::saver, pair.id);
  bind(store);

  // The host's pair listener knows the pair by its key: only a viewer that
  // kept the key proves itself and is handed to a host session.
  LiveHost host(xvfb_->display());
  listener.answer(TestPairListener::Answer::handOver, host.session);
  display.connect(pair, *store);
  ASSERT_TRUE(waitFor([&] { return *display.state() == State::connected; }));
  ASSERT_TRUE(listener.adopted.waitForCount(1));
  EXPECT_EQ(listener.adopted.items(), std::vector{true});
  EXPECT_EQ(display.pair()->value().id, pair.id);
  EXPECT_EQ(*display.quality(), MirrorQuality::saver);
  EXPECT_EQ(saved_.size(), 1u) << "no pairing the second time";
  EXPECT_EQ(store->macs(), std::vector{pair});
}

}  // namespace
}  // namespace velmoria
