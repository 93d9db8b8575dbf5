#pragma once

// The computer store over the real keyring, for a test: a keyring service
// and a defaults file of the test's own, both wiped when it goes, and a
// keychain queue whose results reach the test's main loop. Callers skip
// first where no keyring answers (platform::testing::keyringSkipReason).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "VelmoriaMirror/Pairing/PairKeychain.h"
#include "VelmoriaMirror/tests/support/KeychainQueueForTests.h"
#include "VelmoriaMirrorViewer/Store/MacStore.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Keychain/tests/support/KeyringTestSupport.h"

namespace velmoria::viewertest {

class KeyringMacStore {
 public:
  // `what` names the service and the temporary folder ("viewer-pairs").
  KeyringMacStore(const std::string& what, std::shared_ptr<platform::TestMainLoop> loop)
      : queue_(std::move(loop)) {
    std::string pattern = "/tmp/velmoria-" + what + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for " + what);
    root_ = pattern;
    service_ = platform::testing::uniqueTestService(what);
    defaults_ = std::make_shared<platform::Defaults>(root_ / "defaults.json");
  }
  ~KeyringMacStore() {
    // A destructor must not throw: a keyring that stopped answering fails the test instead.
    try {
      PairKeychain keychain(service_);
      for (const PairKeychainStorage::Item& item : keychain.loadAll()) keychain.deleteAccount(item.account);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the test's keyring items stay behind: " << error.what();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  KeyringMacStore(const KeyringMacStore&) = delete;
  KeyringMacStore& operator=(const KeyringMacStore&) = delete;

  // A store as a fresh start of the application makes it, once its first
  // read is over: a new keychain handle on the same service, the same
  // defaults.
  std::shared_ptr<MacStore> launch() {
    auto store = MacStore::create(std::make_shared<PairKeychain>(service_, queue_.queue()->prompts()),
                                  queue_.queue(), defaults_, std::string(MacStore::applicationPrefix));
    EXPECT_TRUE(queue_.settle());
    return store;
  }
  // Runs the loop until what was asked of the stores has been done.
  bool settle() { return queue_.settle(); }
  testing::KeychainQueueForTests& queue() { return queue_; }

  const std::string& service() const { return service_; }
  const std::shared_ptr<platform::Defaults>& defaults() const { return defaults_; }

 private:
  testing::KeychainQueueForTests queue_;
  std::filesystem::path root_;
  std::string service_;
  std::shared_ptr<platform::Defaults> defaults_;
};

}  // namespace velmoria::viewertest
