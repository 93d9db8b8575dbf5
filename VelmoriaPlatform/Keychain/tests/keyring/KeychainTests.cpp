// The keychain against a real Secret Service (gnome-keyring-daemon on a
// private session bus); skipped with a message where none answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Keychain/Keychain.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"

namespace velmoria::platform {
namespace {

// used_ remembers each keychain a test makes, so that TearDown can empty them even when an
// assertion ended the test early.
class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = testing::keyringSkipReason();
    // The skip leaves used_ empty, so TearDown then makes no keyring calls.
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  void TearDown() override {
    for (const Keychain& keychain : used_) {
      for (const KeychainItem& item : keychain.loadAll()) keychain.remove(item.account);
    }
  }

  // Each call gets a new service name, even for the same `what`. It returns a copy because a
  // reference into used_ could dangle once the vector grows.
  Keychain make(const std::string& what, const std::string& label = {}) {
    used_.emplace_back(testing::uniqueTestService(what), label);
    return used_.back();
  }

  // Sorting keeps the comparisons independent of the order in which loadAll returns items.
  static std::vector<std::string> accountsOf(const std::vector<KeychainItem>& items) {
    std::vector<std::string> accounts;
    accounts.reserve(items.size());
    for (const KeychainItem& item : items) accounts.push_back(item.account);
    std::sort(accounts.begin(), accounts.end());
    return accounts;
  }

  std::vector<Keychain> used_;
};

TEST_F(KeychainTest, AServiceWithoutItemsLoadsNothingAndRemovesQuietly) {
  const Keychain keychain = make("empty");
  EXPECT_TRUE(keychain.loadAll().empty());
  // Removing an absent account is no error, while loading one throws itemNotFound.
  EXPECT_NO_THROW(keychain.remove("never-saved"));
  try {
    (void)keychain.load("never-saved");
    ADD_FAILURE() << "loaded an account that was never saved";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.status(), KeychainStatus::itemNotFound) << error.what();
  }
}

TEST_F(KeychainTest, SecretsRoundTripAndASecondSaveReplacesTheFirst) {
  struct Case {
    const char* name;
    Bytes first;
    Bytes second;
  };
  // The second secret is shorter in the first two cases (30 to 13 bytes, 5 to 2) and longer in the
  // last (0 to 1), so leftover or cut bytes would show. The NUL bytes catch handling as a C
  // string.
  const std::vector<Case> cases = {
      {"json", bytesOf(R"({"id":"AAEC","key":"c2VjcmV0"})"), bytesOf(R"({"id":"AAEC"})")},
      {"binary with NUL bytes", Bytes{0x00, 0xff, 0x00, 0x7f, 0x80}, Bytes{0x01, 0x00}},
      {"empty", Bytes{}, Bytes{0x2a}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Keychain keychain = make("roundtrip");
    keychain.save("0123456789abcdef0123456789abcdef", c.first);
    EXPECT_EQ(keychain.load("0123456789abcdef0123456789abcdef"), c.first);

    keychain.save("0123456789abcdef0123456789abcdef", c.second);
    // Comparing the whole list shows that the save replaced the item; one added beside it would
    // make two entries.
    EXPECT_EQ(keychain.loadAll(),
              (std::vector<KeychainItem>{{"0123456789abcdef0123456789abcdef", c.second}}));
  }
}

TEST_F(KeychainTest, EachServiceSeesAndChangesOnlyItsOwnItems) {
  const Keychain host = make("host");
  const Keychain viewer = make("viewer");
  host.save("aa", bytesOf("host a"));
  host.save("bb", bytesOf("host b"));
  // The account matches one of host's, so only the service name keeps the two items apart.
  viewer.save("aa", bytesOf("viewer a"));

  EXPECT_EQ(accountsOf(host.loadAll()), (std::vector<std::string>{"aa", "bb"}));
  host.remove("aa");
  EXPECT_EQ(accountsOf(host.loadAll()), (std::vector<std::string>{"bb"}));
  EXPECT_EQ(viewer.loadAll(), (std::vector<KeychainItem>{{"aa", bytesOf("viewer a")}}));
}

TEST_F(KeychainTest, ItemsOfOtherProgramsAreNeitherLoadedNorChanged) {
  const Keychain keychain = make("foreign");
  // Same attributes under another program's schema, and an item of our
  // schema that another program made without an account.
  testing::ForeignItem otherSchema("org.example.Other", {{"service", keychain.service()}, {"account", "aa"}});
  testing::ForeignItem noAccount("com.velmoria.remote.Secret", {{"service", keychain.service()}});
  // Without these asserts, a failed store would let the empty loadAll below pass for the wrong
  // reason.
  ASSERT_TRUE(otherSchema.store("theirs"));
  ASSERT_TRUE(noAccount.store("no account"));

  EXPECT_TRUE(keychain.loadAll().empty());
  keychain.save("aa", bytesOf("ours"));
  EXPECT_EQ(keychain.loadAll(), (std::vector<KeychainItem>{{"aa", bytesOf("ours")}}));
  keychain.remove("aa");

  // The save and remove above used this item's service and account, so only the schema name
  // protected it.
  EXPECT_EQ(otherSchema.lookup(), "theirs");
  EXPECT_EQ(noAccount.lookup(), "no account");
}

}  // namespace
}  // namespace velmoria::platform
