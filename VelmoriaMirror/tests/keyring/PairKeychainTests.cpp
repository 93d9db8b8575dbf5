// The pair keychain against a real Secret Service on a private session bus;
// skipped with a message where none answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"

namespace velmoria {
namespace {

using Item = PairKeychainStorage::Item;

constexpr const char* kPairA = "0102030405060708090a0b0c0d0e0f10";
constexpr const char* kPairB = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// Runs each test against the real keyring and afterwards deletes what its keychains still hold, so
// nothing stays behind even when a test fails midway.
class PairKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = platform::testing::keyringSkipReason();
    // A skip here keeps the test body from running. TearDown still runs, but finds `used_` empty
    // and does not touch the keyring.
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  void TearDown() override {
    for (PairKeychain& keychain : used_) {
      // `loadAll` is called once, before the first delete, so the loop does not depend on what the
      // keyring holds meanwhile.
      for (const Item& item : keychain.loadAll()) keychain.deleteAccount(item.account);
    }
  }

  // The fixture owns the keychain and cleans it up; a test that builds its own instead must remove
  // its items itself.
  PairKeychain& make(const std::string& what) {
    used_.emplace_back(platform::testing::uniqueTestService(what));
    return used_.back();
  }

  std::deque<PairKeychain> used_;  // references stay valid as it grows
};

TEST_F(PairKeychainTest, AnEmptyStoreLoadsNothingAndDeletesAnything) {
  PairKeychain& keychain = make("pair-empty");
  EXPECT_TRUE(keychain.loadAll().empty());
  // Deleting an account that was never saved counts as success.
  EXPECT_TRUE(keychain.deleteAccount(kPairA));
}

TEST_F(PairKeychainTest, SavingTwiceLeavesOneItemWithTheSecondRecord) {
  PairKeychain& keychain = make("pair-save");
  const Bytes first = bytesOf(R"({"id":"AQIDBAUGBwgJCgsMDQ4PEA==","key":"first"})");
  const Bytes second = bytesOf(R"({"id":"AQIDBAUGBwgJCgsMDQ4PEA==","key":"second"})");

  EXPECT_TRUE(keychain.save(first, kPairA));
  EXPECT_TRUE(keychain.save(second, kPairA));
  EXPECT_TRUE(keychain.save(first, kPairB));
  std::vector<Item> items = keychain.loadAll();
  // The order in which items load is not part of what is tested, so they are sorted by account:
  // "01..." comes before "a0...".
  std::sort(items.begin(), items.end(), [](const Item& l, const Item& r) { return l.account < r.account; });
  EXPECT_EQ(items, (std::vector<Item>{{kPairA, second}, {kPairB, first}}));

  EXPECT_TRUE(keychain.deleteAccount(kPairA));
  EXPECT_EQ(keychain.loadAll(), (std::vector<Item>{{kPairB, first}}));
}

TEST_F(PairKeychainTest, ItemsOfOtherServicesAndProgramsAreLeftAlone) {
  PairKeychain& host = make("pair-host");
  PairKeychain& viewer = make("pair-viewer");
  // Same service and account but another program's schema, and an item that
  // another program put into this service without an account.
  platform::testing::ForeignItem otherSchema("org.example.Other",
                                             {{"service", host.service}, {"account", kPairA}});
  platform::testing::ForeignItem noAccount("com.velmoria.remote.Secret", {{"service", host.service}});
  ASSERT_TRUE(otherSchema.store("theirs"));
  ASSERT_TRUE(noAccount.store("{}"));
  ASSERT_TRUE(viewer.save(bytesOf("viewer record"), kPairA));

  // Two items already carry the host's service name, but one has another schema and the other no
  // account, so neither is loaded.
  EXPECT_TRUE(host.loadAll().empty());
  EXPECT_TRUE(host.save(bytesOf("host record"), kPairA));
  EXPECT_EQ(host.loadAll(), (std::vector<Item>{{kPairA, bytesOf("host record")}}));
  // The viewer and the foreign schema use this same account, so a delete that matched on the
  // account alone would take their items too. The lookups below would show it.
  EXPECT_TRUE(host.deleteAccount(kPairA));

  EXPECT_EQ(viewer.loadAll(), (std::vector<Item>{{kPairA, bytesOf("viewer record")}}));
  EXPECT_EQ(otherSchema.lookup(), "theirs");
  EXPECT_EQ(noAccount.lookup(), "{}");
}

}  // namespace
}  // namespace velmoria
