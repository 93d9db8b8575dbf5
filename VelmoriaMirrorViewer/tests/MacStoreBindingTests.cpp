/*
 * Runs the binding's closures against a real MacStore over a fake keychain and a defaults file in
 * a temporary directory. The fixture's bind() logs the calls to `accept`, `saved`, `failed` and
 * `giveUp` in `events_`, so a test can check their order as well as their presence. Keychain work
 * finishes later, so tests call settle() before they look at saved records. A second store made
 * over the same keychain and defaults stands for a relaunch and shows what was really persisted.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/support/FakePairKeychain.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaMirrorViewer/Store/MacStoreBinding.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::FakePairKeychain;
using testing::KeychainQueueForTests;
using testsupport::sequence;

// A pair as a finished pairing hands it over: no owner, no form.
MirrorDevicePair pairedOf(std::uint8_t first, const std::string& name) {
  // The three byte strings get different seeds so that they cannot be mistaken for one another:
  // 0x01 gives 0x01, 0x41 and 0x81, and 0x11 gives 0x11, 0x51 and 0x91. The casts are needed
  // because the sums are computed as int.
  return MirrorDevicePair::make(sequence(first, 16),
                                testsupport::secret(sequence(static_cast<std::uint8_t>(first + 0x40), 32)),
                                sequence(static_cast<std::uint8_t>(first + 0x80), 16),
                                MirrorMacAddresses{.port = 4000, .addresses = {"192.0.2.1"}, .name = name});
}

class MacStoreBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velmoria-macbinding-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Must come before the store is made, since its results are delivered on the main queue.
    platform::MainQueue::setCurrent(mainLoop_);
    defaults_ = std::make_shared<platform::Defaults>(root_ / "defaults.json");
    store_ = makeStore();
  }

  // A store as the application makes one, once its first read is over.
  std::shared_ptr<MacStore> makeStore() {
    // create() only starts the first read; until settle() has run it to its end, macs() may still
    // be empty.
    auto store = MacStore::create(keychain_, keychainQueue_.queue(), defaults_, "remote.viewer.");
    EXPECT_TRUE(keychainQueue_.settle());
    return store;
  }
  // A non-empty list proves this save only when the list was empty before, so call it for a test's
  // first pair.
  bool save(const MirrorDevicePair& pair) {
    store_->save(pair);
    return keychainQueue_.settle() && !store_->macs().empty();
  }
  void settle() { ASSERT_TRUE(keychainQueue_.settle()); }
  void TearDown() override {
    platform::MainQueue::setCurrent(nullptr);
    fs::remove_all(root_);
  }

  // A binding that records what it was told, in order, as the controller
  // and the application would see it.
  MacStoreCallbacks bind(std::optional<std::string> owner, bool accepting = true) {
    // The recording closures capture the fixture, so the returned callbacks must not be called
    // after the test ends. The local binding itself may go, as the callbacks hold copies of its
    // fields.
    MacStoreBinding binding{
        .store = store_,
        .owner = std::move(owner),
        .accept =
            [this, accepting](const MirrorDevicePair&) {
              events_.push_back("accept?");
              return accepting;
            },
        .saved = [this](const Bytes& id) { events_.push_back("saved " + hexString(id)); },
        .failed =
            [this](platform::KeychainStatus why) {
              // A locked keychain gets its own text, so the log also shows that the status was
              // passed through.
              events_.push_back(why == platform::KeychainStatus::locked ? "failed: locked" : "failed");
            },
    };
    return binding.callbacks([this] { events_.push_back("forget pair and end"); });
  }

  fs::path root_;
  std::shared_ptr<platform::TestMainLoop> mainLoop_ = std::make_shared<platform::TestMainLoop>();
  std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<FakePairKeychain> keychain_ = std::make_shared<FakePairKeychain>();
  // Initialized from `mainLoop_`, so it has to be declared after it.
  KeychainQueueForTests keychainQueue_{mainLoop_};
  std::shared_ptr<MacStore> store_;
  std::vector<std::string> events_;
};

TEST_F(MacStoreBindingTest, AFinishedPairingIsSavedForTheOwnerAsTheLastUsedMac) {
  // Alpha sorts before Zulu by name, so Zulu can come first below only by being the last used.
  ASSERT_TRUE(save(pairedOf(0x11, "Alpha")));
  const MirrorDevicePair paired = pairedOf(0x01, "Zulu");
  // The callbacks are a temporary that is gone before the keychain answers; the pending completion
  // works from its own copies.
  bind(std::string("anna")).onPaired(paired);
  EXPECT_EQ(events_, std::vector<std::string>{"accept?"}) << "saved once the keychain has answered";
  settle();

  EXPECT_EQ(events_, (std::vector<std::string>{"accept?", "saved " + hexString(paired.id)}));
  MirrorDevicePair owned = paired;
  owned.owner = "anna";
  ASSERT_EQ(store_->macs().size(), 2u);
  EXPECT_EQ(store_->macs()[0], owned) << "the new Mac is the last used one, first in the list";
  EXPECT_EQ(store_->lastID(), paired.id);
  EXPECT_EQ(defaults_->bytesValue("remote.viewer.lastPair"), paired.id);
  // A new store has to find both the owner in the keychain record and the last pair in the
  // defaults.
  EXPECT_EQ(makeStore()->lastMac(), owned);
}

TEST_F(MacStoreBindingTest, ARefusedPairIsLeftAloneEntirely) {
  const int saves = keychain_->saves;
  bind(std::nullopt, /*accepting=*/false).onPaired(pairedOf(0x01, "Zulu"));
  settle();
  EXPECT_EQ(events_, std::vector<std::string>{"accept?"});
  EXPECT_EQ(keychain_->saves, saves);
  EXPECT_TRUE(store_->macs().empty());
  EXPECT_FALSE(store_->lastID().has_value());
}

TEST_F(MacStoreBindingTest, APairingThatCannotBeSavedUnpairsAndEndsThenReportsFailure) {
  keychain_->refuseSaves = true;
  bind(std::nullopt).onPaired(pairedOf(0x01, "Zulu"));
  settle();
  EXPECT_EQ(events_, (std::vector<std::string>{"accept?", "forget pair and end", "failed: locked"}));
  EXPECT_TRUE(store_->macs().empty());
  EXPECT_FALSE(store_->lastID().has_value());
  // The last pair is written only after a successful save, so a refusal leaves no key behind.
  EXPECT_FALSE(defaults_->value("remote.viewer.lastPair").has_value());
}

TEST_F(MacStoreBindingTest, ReportsOfTheControllerGoIntoTheStoresRecordAndSettings) {
  const MirrorDevicePair pair = pairedOf(0x01, "Mac");
  ASSERT_TRUE(save(pair));
  const MacStoreCallbacks callbacks = bind(std::nullopt);

  MirrorMacAddresses moved = pair.addresses;
  moved.addresses = {"192.0.2.9", "fd00::9"};
  // The addresses and the form are two successive saves of one record; the second must build on
  // the first, or the new addresses would be lost.
  callbacks.onAddresses(pair.id, moved);
  callbacks.onForm(pair.id, MirrorMacForm::mini);
  callbacks.onDisplayChosen(pair.id, MirrorDisplayChoice::all());
  callbacks.onQualityChosen(pair.id, MirrorQuality::saver);
  settle();

  MirrorDevicePair expected = pair;
  expected.addresses = moved;
  expected.form = MirrorMacForm::mini;
  // Read through a new store, so values held only in the first one's memory would not pass.
  const auto relaunched = makeStore();
  EXPECT_EQ(relaunched->macs(), std::vector<MirrorDevicePair>{expected});
  EXPECT_EQ(relaunched->displayChoice(pair.id), MirrorDisplayChoice::all());
  EXPECT_EQ(relaunched->quality(pair.id), MirrorQuality::saver);
}

TEST_F(MacStoreBindingTest, TheClosuresKeepTheStoreAlive) {
  const MacStoreCallbacks callbacks = bind(std::nullopt);
  const std::weak_ptr<MacStore> weak = store_;
  // From here on only the closures own the store.
  store_.reset();
  ASSERT_FALSE(weak.expired());
  // Sharp differs from the standard quality that an absent entry reads as, so reading it back
  // proves that the call reached the store.
  callbacks.onQualityChosen(sequence(0x01, 16), MirrorQuality::sharp);
  EXPECT_EQ(weak.lock()->quality(sequence(0x01, 16)), MirrorQuality::sharp);
}

}  // namespace
}  // namespace velmoria
