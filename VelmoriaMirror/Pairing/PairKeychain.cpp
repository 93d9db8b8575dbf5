/*
 * Adapts the platform keychain to the storage interface. Each call builds its own keychain object
 * from `service` and `prompts`, so no connection state is held between calls. Failures of save and
 * deletion become false, while loadAll() lets the exception through.
 */
#include "VelmoriaMirror/Pairing/PairKeychain.h"

#include "VelmoriaPlatform/Keychain/Keychain.h"

namespace velmoria {

namespace {

platform::Keychain keychainOf(const PairKeychain& pairs) {
  return platform::Keychain(pairs.service, "Velmoria Remote pair", pairs.prompts);
}

}  // namespace

std::vector<PairKeychainStorage::Item> PairKeychain::loadAll() const {
  std::vector<Item> items;
  for (platform::KeychainItem& item : keychainOf(*this).loadAll()) {
    items.push_back(Item{std::move(item.account), std::move(item.secret)});
  }
  return items;
}

bool PairKeychain::save(ByteView data, const std::string& account) {
  try {
    keychainOf(*this).save(account, data);
    return true;
  } catch (const platform::KeychainError&) {
    // The stores only learn whether it worked; the reason is not kept.
    return false;
  }
}

bool PairKeychain::deleteAccount(const std::string& account) {
  try {
    keychainOf(*this).remove(account);
    return true;
  } catch (const platform::KeychainError&) {
    // The item may still exist after this; RemovedPairs::stillListed() relies on false to keep
    // such an account listed.
    return false;
  }
}

std::optional<platform::KeychainStatus> PairKeychain::whyUnusable() const {
  return keychainOf(*this).whyUnusable();
}

}  // namespace velmoria
