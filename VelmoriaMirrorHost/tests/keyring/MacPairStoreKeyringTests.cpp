// The host's pair store and list over the real keyring (a Secret Service on a
// private session bus; scripts/with-test-services starts one), each test under
// a service name of its own. Skipped with a message where no keyring answers.
#include <gtest/gtest.h>

#include <unistd.h>
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

#include <filesystem>
#include <memory>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaMirrorHost/Pairs/MacPairs.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testsupport::sequence;

// These tests put pair records into a real keyring and read them back, first through the store
// itself and then through the pair list built on it. Each test gets a keychain under its own
// service name and a temporary directory for the files beside it. Stores made during a test share
// both, so a second store sees what an earlier one left behind. Teardown empties the service and
// removes the directory.
class MacPairStoreKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = platform::testing::keyringSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array. root_ is set
    // only once the directory exists.
    char pattern[] = "/tmp/velmoria-hostpairs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    keychain_ = std::make_shared<PairKeychain>(platform::testing::uniqueTestService("host-pairs"));
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp skipped or failed, when keychain_ may still be
    // null and root_ empty. Keyring items are not under root_, so they are deleted account by
    // account.
    if (keychain_) {
      for (const PairKeychainStorage::Item& item : keychain_->loadAll())
        keychain_->deleteAccount(item.account);
    }
    if (!root_.empty()) fs::remove_all(root_);
  }

  MacPairStore store() const { return MacPairStore(keychain_, root_ / MacPairStore::removedFileName); }

  fs::path root_;
  std::shared_ptr<PairKeychain> keychain_;
};

TEST_F(MacPairStoreKeyringTest, RecordsRoundTripThroughTheKeyring) {
  MacPairRecord older = MacPairRecord::make(sequence(1, 16), testsupport::secret(sequence(0x40, 32)),
                                            MirrorDeviceKind::mac, 10, {});
  older.form = MirrorMacForm::iMac;
  older.name = "Büro";
  const MacPairRecord newer = MacPairRecord::make(sequence(0x11, 16), testsupport::secret(sequence(0x50, 32)),
                                                  MirrorDeviceKind::iPad, 20, std::string("Bo"));
  MacPairStore pairs = store();
  // Saved newest first but expected back oldest first: the order of load() does not follow the
  // order of saving.
  ASSERT_TRUE(pairs.save(newer));
  ASSERT_TRUE(pairs.save(older));
  EXPECT_EQ(pairs.load(), (std::vector<MacPairRecord>{older, newer}));

  const std::vector<PairKeychainStorage::Item> items = keychain_->loadAll();
  ASSERT_EQ(items.size(), 2u);
  // Reads the raw items beneath the store: each account must be the hex form of the id inside its
  // own JSON.
  for (const PairKeychainStorage::Item& item : items) {
    const MacPairRecord stored = MacPairRecord::fromJson(std::string(item.data.begin(), item.data.end()));
    EXPECT_EQ(item.account, hexString(stored.id));
  }

  pairs.deletePair(older.id);
  EXPECT_EQ(pairs.load(), std::vector<MacPairRecord>{newer});
  // A deletion that went through leaves no entry in the removed list.
  EXPECT_TRUE(pairs.readRemoved().empty());
}

TEST_F(MacPairStoreKeyringTest, APairedDeviceIsThereForTheNextLaunch) {
  auto defaults = std::make_shared<platform::Defaults>(root_ / "defaults.json");
  const MirrorPairedDevice device{.id = sequence(0x21, 16),
                                  .key = testsupport::secret(sequence(0x60, 32)),
                                  .kind = MirrorDeviceKind::mac,
                                  .form = MirrorMacForm::laptop,
                                  .name = "Laptop"};
  const auto loop = std::make_shared<platform::TestMainLoop>();
  testing::KeychainQueueForTests keychain(loop);
  using Done = MacPairs::Done;
  {
    // The block drops this list before the next one is made. Each await yields the operation's
    // answer, so the device is loaded, added and renamed in that order.
    const auto pairs = MacPairs::create(store(), keychain.queue(), defaults, "remote.");
    ASSERT_EQ(keychain.await<bool>([&](Done done) { pairs->load(std::move(done)); }), true);
    ASSERT_EQ(keychain.await<bool>([&](Done done) { pairs->add(device, std::nullopt, std::move(done)); }),
              true);
    ASSERT_EQ(
        keychain.await<bool>([&](Done done) { pairs->setName("Anna’s laptop", device.id, std::move(done)); }),
        true);
  }
  // A new list over a new store starts without the first one's records in memory; only the
  // keychain, the files and the shared defaults object carry over.
  const auto relaunched = MacPairs::create(store(), keychain.queue(), defaults, "remote.");
  ASSERT_EQ(keychain.await<bool>([&](Done done) { relaunched->load(std::move(done)); }), true);
  ASSERT_EQ(relaunched->records().size(), 1u);
  // Only the name differs from the device added, so the rename must have kept id, key, kind and
  // form.
  MirrorPairedDevice expected = device;
  expected.name = "Anna’s laptop";
  EXPECT_EQ(relaunched->records()[0].device(), expected);
}

}  // namespace
}  // namespace velmoria
