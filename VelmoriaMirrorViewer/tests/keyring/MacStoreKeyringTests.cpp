// The viewer's computer store over the real keyring (a Secret Service on a
// private session bus; scripts/with-test-services starts one), each test
// under a service name of its own. Skipped with a message where no keyring
// answers.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirrorViewer/Store/MacStore.h"
#include "VelmoriaMirrorViewer/tests/support/KeyringMacStore.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"
#include "VelmoriaPlatform/Support/Base64.h"
#include "VelmoriaPlatform/TestSupport/TestBytes.h"
#include "VelmoriaPlatform/TestSupport/TestSecrets.h"

namespace velmoria {
namespace {

using testsupport::sequence;

// Gives the three byte strings of a pair different seeds, so that a mix-up between them shows in a
// comparison. For 0x01 the seeds are 0x01, 0x41 and 0x81; for 0x11 they are 0x11, 0x51 and 0x91,
// so the two pairs in a test share none.
MirrorDevicePair pairOf(std::uint8_t first, const std::string& name) {
  return MirrorDevicePair::make(
      sequence(first, 16), testsupport::secret(sequence(static_cast<std::uint8_t>(first + 0x40), 32)),
      sequence(static_cast<std::uint8_t>(first + 0x80), 16),
      MirrorMacAddresses{.port = 4000, .addresses = {"192.0.2.1", "fd00::1"}, .name = name});
}

// Keeps one keyring_ for the whole test while stores come and go, so a second launch() reads what
// the first store left behind. After a skip keyring_ stays empty, which is fine because the test
// body does not run then.
class MacStoreKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = platform::testing::keyringSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    keyring_.emplace("viewer-pairs", loop_);
  }

  std::shared_ptr<MacStore> launch() { return keyring_->launch(); }
  // Turns the store's callback into a result by running the loop until it answers. False covers
  // both a refusal by the keyring and an answer that did not come.
  bool save(MacStore& store, const MirrorDevicePair& pair) {
    const auto outcome = keyring_->queue().await<PairKeychainOutcome>(
        [&](std::function<void(PairKeychainOutcome)> done) { store.save(pair, std::move(done)); });
    return outcome && outcome->ok();
  }

  // Declared before keyring_, which uses it, so that it is destroyed after it.
  std::shared_ptr<platform::TestMainLoop> loop_ = std::make_shared<platform::TestMainLoop>();
  std::optional<viewertest::KeyringMacStore> keyring_;
};

TEST_F(MacStoreKeyringTest, PairsAndTheirSettingsAreThereForTheNextLaunch) {
  // Saved first but expected second. Only this pair has an owner and a form, so the checks below
  // cover a record with the optional fields and one without.
  MirrorDevicePair ten = pairOf(0x01, "Mac 10");
  ten.owner = "Anna";
  ten.form = MirrorMacForm::studio;
  const MirrorDevicePair two = pairOf(0x11, "Mac 2");
  {
    auto store = launch();
    ASSERT_TRUE(store->loaded());
    ASSERT_TRUE(save(*store, ten));
    ASSERT_TRUE(save(*store, two));
    store->setDisplayChoice(MirrorDisplayChoice::display(2), ten.id);
    store->setQuality(MirrorQuality::sharp, two.id);
  }
  auto relaunched = launch();
  // Mac 2 comes before Mac 10: this is not the order of saving, nor plain text order, where "Mac
  // 10" would be first because '1' sorts before '2'.
  EXPECT_EQ(relaunched->macs(), (std::vector<MirrorDevicePair>{two, ten}));
  EXPECT_EQ(relaunched->displayChoice(ten.id), MirrorDisplayChoice::display(2));
  EXPECT_EQ(relaunched->quality(two.id), MirrorQuality::sharp);

  // One item per pair, named by the hexadecimal identifier, holding the
  // record's JSON with the byte strings in Base64.
  const std::vector<PairKeychainStorage::Item> items = PairKeychain(keyring_->service()).loadAll();
  ASSERT_EQ(items.size(), 2u);
  for (const PairKeychainStorage::Item& item : items) {
    const nlohmann::json json = nlohmann::json::parse(item.data.begin(), item.data.end());
    // An account that matches neither pair falls to two and fails the next check.
    const MirrorDevicePair& expected = item.account == hexString(ten.id) ? ten : two;
    EXPECT_EQ(item.account, hexString(expected.id));
    EXPECT_EQ(json.at("id"), platform::base64Encode(expected.id));
    EXPECT_EQ(json.at("key"), platform::base64Encode(expected.key.reveal()));
    EXPECT_EQ(json.at("mac"), platform::base64Encode(expected.mac));
    EXPECT_EQ(json.at("addresses").at("port"), 4000);
    // An owner that is not set has to be left out of the record, not written as null.
    EXPECT_EQ(json.contains("owner"), expected.owner.has_value());
    EXPECT_EQ(json.contains("form") ? json.at("form").get<int>() : 0, expected.form ? 4 : 0) << "studio is 4";
  }
}

TEST_F(MacStoreKeyringTest, ChangesAndForgettingReachTheKeyring) {
  const MirrorDevicePair kept = pairOf(0x01, "Kept");
  const MirrorDevicePair gone = pairOf(0x11, "Gone");
  {
    auto store = launch();
    ASSERT_TRUE(save(*store, kept));
    ASSERT_TRUE(save(*store, gone));
    // Makes the pair about to be forgotten the last used one, so that forgetting it has to clear
    // lastID() as well.
    store->rememberLast(gone.id);
    MirrorMacAddresses moved = kept.addresses;
    moved.port = 4100;
    store->setAddresses(kept.id, moved);
    store->setForm(kept.id, MirrorMacForm::laptop);
    store->forget(gone.id);
    // The changes above take no completion callback, so this waits until they are through before
    // the store goes.
    ASSERT_TRUE(keyring_->settle());
    EXPECT_FALSE(store->lastID().has_value());
  }
  auto relaunched = launch();
  ASSERT_EQ(relaunched->macs().size(), 1u);
  EXPECT_EQ(relaunched->macs()[0].addresses.port, 4100);
  EXPECT_EQ(relaunched->macs()[0].form, MirrorMacForm::laptop);
  EXPECT_FALSE(relaunched->lastID().has_value());
  // Counts the items in the keyring itself, which tells a pair that was deleted from one the store
  // merely no longer lists.
  EXPECT_EQ(PairKeychain(keyring_->service()).loadAll().size(), 1u);
  // With the removal carried out, the defaults hold nothing under removedKey().
  EXPECT_FALSE(keyring_->defaults()->value(relaunched->removedKey()).has_value());
}

}  // namespace
}  // namespace velmoria
