#pragma once

// An in-memory pair keychain for the tests of the pair stores, with switches
// that make each operation fail the way the real one can.

#include <algorithm>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainStorage.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"

namespace velmoria::testing {

class FakePairKeychain final : public PairKeychainStorage {
 public:
  std::vector<Item> loadAll() const override {
    if (failLoad) throw platform::KeychainError(platform::KeychainStatus::failed, "load failed");
    return items;
  }

  bool save(ByteView data, const std::string& account) override {
    if (failSave) return false;
    auto found = find(account);
    if (found != items.end()) {
      found->data.assign(data.begin(), data.end());
    } else {
      items.push_back(Item{account, Bytes(data.begin(), data.end())});
    }
    return true;
  }

  bool deleteAccount(const std::string& account) override {
    if (failDelete) return false;
    auto found = find(account);
    if (found != items.end()) items.erase(found);
    return true;
  }

  std::vector<Item> items;
  bool failLoad = false;
  bool failSave = false;
  bool failDelete = false;

 private:
  std::vector<Item>::iterator find(const std::string& account) {
    return std::find_if(items.begin(), items.end(),
                        [&](const Item& item) { return item.account == account; });
  }
};

}  // namespace velmoria::testing
