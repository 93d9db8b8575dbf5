// The keychain against a keyring that is locked, as after an automatic
// login, on a private bus of each test's own where nothing can show the
// unlock prompt (the prompt a user cancels ends the same way); and against a
// bus where no Secret Service answers at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Keychain/Keychain.h"
#include "VelmoriaPlatform/Keychain/tests/support/PrivateKeyring.h"

namespace velmoria::platform {
namespace {

using testing::PrivateKeyring;

constexpr const char* service = "com.velmoria.remote.test.locked";
constexpr const char* account = "00112233445566778899aabbccddeeff";

// The questions the keyring asked, in order: true as one began, false as it
// ended.
struct HeardQuestions {
  std::shared_ptr<KeychainPrompts> prompts = std::make_shared<KeychainPrompts>([this](bool asking) {
    std::lock_guard lock(mutex);
    heard.push_back(asking);
  });
  std::vector<bool> take() {
    std::lock_guard lock(mutex);
    return std::exchange(heard, {});
  }
  std::mutex mutex;
  std::vector<bool> heard;
};

class KeychainLockedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    keyring_ = PrivateKeyring::start(PrivateKeyring::Kind::keyring, &whyNot);
    if (!keyring_) GTEST_SKIP() << whyNot;
    keyring_->useForThisProcess();
    // What an earlier, unlocked session stored.
    Keychain(service).save(account, bytesOf("stored before"));
    ASSERT_TRUE(keyring_->lock(&whyNot)) << whyNot;
  }

  Keychain asking() const { return Keychain(service, {}, questions_.prompts); }

  std::unique_ptr<PrivateKeyring> keyring_;
  mutable HeardQuestions questions_;
};

TEST_F(KeychainLockedTest, EveryCallAsksOnceAndAQuestionNobodyCanShowLeavesItLocked) {
  struct Case {
    const char* name;
    std::function<void(const Keychain&)> call;
  };
  const std::vector<Case> cases = {
      {"reading every item", [](const Keychain& keychain) { (void)keychain.loadAll(); }},
      {"reading one item", [](const Keychain& keychain) { (void)keychain.load(account); }},
      {"replacing an item", [](const Keychain& keychain) { keychain.save(account, bytesOf("new")); }},
      {"adding an item",
       [](const Keychain& keychain) { keychain.save("ffeeddccbbaa99887766554433221100", bytesOf("new")); }},
      {"removing an item", [](const Keychain& keychain) { keychain.remove(account); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call(asking());
      ADD_FAILURE() << "served while locked";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status(), KeychainStatus::locked) << error.what();
    }
    EXPECT_EQ(questions_.take(), (std::vector<bool>{true, false})) << "asked to unlock, once";
  }
  EXPECT_EQ(asking().whyUnusable(), KeychainStatus::locked);
  EXPECT_TRUE(questions_.take().empty()) << "finding out asks nothing";
}

TEST_F(KeychainLockedTest, UnlockedAgainItServesWithoutAsking) {
  std::string whyNot;
  ASSERT_TRUE(keyring_->unlock(&whyNot)) << whyNot;
  EXPECT_EQ(asking().loadAll(), (std::vector<KeychainItem>{{account, bytesOf("stored before")}}));
  asking().save(account, bytesOf("after"));
  EXPECT_EQ(asking().load(account), bytesOf("after"));
  EXPECT_FALSE(asking().whyUnusable().has_value());
  EXPECT_TRUE(questions_.take().empty());
}

// What the keychain queue does when the program ends: the call under way,
// and every later one, ends at once without asking anything more.
TEST_F(KeychainLockedTest, CalledOffItFailsAtOnceWithoutAsking) {
  questions_.prompts->cancel();
  try {
    (void)asking().loadAll();
    ADD_FAILURE() << "a call went on after being called off";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.status(), KeychainStatus::failed) << error.what();
  }
  EXPECT_TRUE(questions_.take().empty());
}

TEST(KeychainWithoutSecretServiceTest, ABusWithoutAKeyringSaysNoKeyringIsAvailable) {
  std::string whyNot;
  const auto bus = PrivateKeyring::start(PrivateKeyring::Kind::noSecretService, &whyNot);
  if (!bus) GTEST_SKIP() << whyNot;
  bus->useForThisProcess();
  const Keychain keychain(service);
  for (const std::function<void()>& call : std::vector<std::function<void()>>{
           [&] { (void)keychain.loadAll(); }, [&] { keychain.save(account, bytesOf("x")); },
           [&] { keychain.remove(account); }}) {
    try {
      call();
      ADD_FAILURE() << "served without a keyring";
    } catch (const KeychainError& error) {
      EXPECT_EQ(error.status(), KeychainStatus::unavailable) << error.what();
    }
  }
  EXPECT_EQ(keychain.whyUnusable(), KeychainStatus::unavailable);
}

}  // namespace
}  // namespace velmoria::platform
