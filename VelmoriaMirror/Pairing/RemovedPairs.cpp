/*
 * Keeps the list of removed accounts by reading the whole set, changing it and writing it back.
 * removalBegins() comes before the keychain deletion and removalEnded() after it, so an
 * interruption between them leaves the account listed. On a load, stillListed() retries the
 * deletions and withoutListed() filters what was loaded.
 */
#include "VelmoriaMirror/Pairing/RemovedPairs.h"

#include <algorithm>
#include <utility>

namespace velmoria {

RemovedPairs::RemovedPairs(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

std::set<std::string> RemovedPairs::read() const {
  return storage_->read();
}

bool RemovedPairs::write(const std::set<std::string>& accounts) const {
  return storage_->write(accounts);
}

void RemovedPairs::removalBegins(const std::string& account) const {
  std::set<std::string> accounts = storage_->read();
  accounts.insert(account);
  storage_->write(accounts);
}

void RemovedPairs::removalEnded(const std::string& account) const {
  std::set<std::string> accounts = storage_->read();
  accounts.erase(account);
  storage_->write(accounts);
}

bool RemovedPairs::revive(const std::string& account) const {
  std::set<std::string> accounts = storage_->read();
  // An account that was not listed needs no write, so a save can go on even when the storage is
  // not writable.
  if (accounts.erase(account) == 0) return true;
  return storage_->write(accounts);
}

std::set<std::string> RemovedPairs::stillListed(const std::set<std::string>& listed,
                                                PairKeychainStorage& keychain) {
  std::set<std::string> left = listed;
  // The predicate does the deletion itself, once per account: with {a, b} listed and only a
  // deleted, {b} is returned.
  std::erase_if(left, [&](const std::string& account) { return keychain.deleteAccount(account); });
  return left;
}

std::vector<PairKeychainStorage::Item> RemovedPairs::withoutListed(
    std::vector<PairKeychainStorage::Item> items, const std::set<std::string>& listed) {
  std::erase_if(items,
                [&](const PairKeychainStorage::Item& item) { return listed.count(item.account) != 0; });
  return items;
}

}  // namespace velmoria
