/*
 * Converts between the stored array and a set of accounts, going to the defaults on each call and
 * keeping no copy in between.
 */
#include "VelmoriaMirrorViewer/Store/RemovedPairsDefaults.h"

#include <utility>

#include "VelmoriaPlatform/Defaults/Defaults.h"

namespace velmoria {

using platform::DefaultsValue;

RemovedPairsDefaults::RemovedPairsDefaults(std::shared_ptr<platform::Defaults> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::set<std::string> RemovedPairsDefaults::read() const {
  const std::optional<DefaultsValue::Array> array = defaults_->arrayValue(key_);
  if (!array) return {};
  std::set<std::string> accounts;
  for (const DefaultsValue& element : *array) {
    const std::string* account = element.string();
    // One element of another type discards what was gathered so far: ["01", 5] reads as empty, not
    // as {"01"}.
    if (account == nullptr) return {};  // not a list of strings: absent
    accounts.insert(*account);
  }
  return accounts;
}

bool RemovedPairsDefaults::write(const std::set<std::string>& accounts) {
  // Removing the key loses nothing, because read() gives the empty set for a missing key.
  if (accounts.empty()) {
    defaults_->remove(key_);
    return true;
  }
  // A std::set is sorted, so the list is written in ascending order.
  DefaultsValue::Array array;
  for (const std::string& account : accounts) array.emplace_back(account);
  defaults_->set(key_, array);
  return true;
}

}  // namespace velmoria
