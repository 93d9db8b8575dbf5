#pragma once

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainStorage.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"

namespace velmoria::testing {

// Pair secrets in memory, in the order they were first saved, for the tests
// of the host's and the viewer's pair stores: switches that make the keychain
// refuse the way the real one can, and counters of what was asked of it.
class FakePairKeychain final : public PairKeychainStorage {
 public:
  std::vector<Item> items;
  bool failLoads = false;  // loads throw, as from a locked keyring
  bool refuseSaves = false;
  bool refuseDeletes = false;  // every deletion fails
  // How a failed load is told, and what stands in the way after a refusal.
  platform::KeychainStatus failure = platform::KeychainStatus::locked;
  std::set<std::string> undeletable;  // accounts whose deletion fails
  mutable int loads = 0;
  int saves = 0;
  int deletes = 0;
  // The thread of the last call: the stores call off the main thread.
  mutable std::thread::id calledOn;

  std::vector<Item> loadAll() const override {
    calledOn = std::this_thread::get_id();
    ++loads;
    if (failLoads) throw platform::KeychainError(failure, "The keyring cannot be read.");
    return items;
  }

  bool save(ByteView data, const std::string& account) override {
    calledOn = std::this_thread::get_id();
    ++saves;
    if (refuseSaves) return false;
    const auto found = find(account);
    if (found != items.end()) {
      found->data.assign(data.begin(), data.end());
    } else {
      items.push_back(Item{account, Bytes(data.begin(), data.end())});
    }
    return true;
  }

  bool deleteAccount(const std::string& account) override {
    calledOn = std::this_thread::get_id();
    ++deletes;
    if (refuseDeletes || undeletable.count(account) != 0) return false;
    std::erase_if(items, [&](const Item& item) { return item.account == account; });
    return true;
  }

  std::optional<platform::KeychainStatus> whyUnusable() const override {
    if (failLoads || refuseSaves || refuseDeletes) return failure;
    return std::nullopt;
  }

  std::optional<Bytes> data(const std::string& account) const {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.account == account; });
    if (found == items.end()) return std::nullopt;
    return found->data;
  }

 private:
  std::vector<Item>::iterator find(const std::string& account) {
    return std::find_if(items.begin(), items.end(),
                        [&](const Item& item) { return item.account == account; });
  }
};

}  // namespace velmoria::testing
