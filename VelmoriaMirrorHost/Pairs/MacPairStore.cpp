#include "VelmoriaMirrorHost/Pairs/MacPairStore.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirrorHost/Pairs/PairsLog.h"
#include "VelmoriaPlatform/Defaults/AtomicFile.h"

namespace velmoria {
namespace {

using Json = nlohmann::json;

}  // namespace

MacPairStore::MacPairStore(std::shared_ptr<PairKeychainStorage> keychain, std::filesystem::path removedFile)
    : keychain_(std::move(keychain)), removedFile_(std::move(removedFile)) {}

std::set<std::string> MacPairStore::readRemoved() const {
  std::ifstream in(removedFile_, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  const Json json = Json::parse(text.str(), nullptr, false);
  if (!json.is_array()) return {};
  std::set<std::string> ids;
  for (const Json& element : json) {
    if (!element.is_string()) return {};
    ids.insert(element.get<std::string>());
  }
  return ids;
}

bool MacPairStore::writeRemoved(const std::set<std::string>& ids) const {
  // A std::set is sorted and free of duplicates, so one set gives one text.
  Json json = Json::array();
  for (const std::string& id : ids) json.push_back(id);
  try {
    platform::writeFileAtomically(removedFile_, json.dump(-1, ' ', false, Json::error_handler_t::replace));
    return true;
  } catch (const std::filesystem::filesystem_error& error) {
    pairsLog().debug(std::string("The removed pairs were not written: ") + error.what());
    return false;
  }
}

std::vector<MacPairRecord> MacPairStore::load() const {
  std::set<std::string> removed = readRemoved();
  std::erase_if(removed, [&](const std::string& account) { return keychain_->deleteAccount(account); });
  writeRemoved(removed);

  std::vector<MacPairRecord> records;
  for (const PairKeychainStorage::Item& item : keychain_->loadAll()) {
    if (removed.count(item.account) != 0) continue;
    try {
      records.push_back(MacPairRecord::fromJson(
          std::string_view(reinterpret_cast<const char*>(item.data.data()), item.data.size())));
    } catch (const DecodingError&) {
      // Left in the keychain as it is; it only does not take part.
    }
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const MacPairRecord& a, const MacPairRecord& b) { return a.added < b.added; });
  return records;
}

bool MacPairStore::save(const MacPairRecord& record) {
  std::string json;
  try {
    json = record.jsonText();
  } catch (const EncodingError&) {
    return false;
  }
  const std::string account = hexString(record.id);
  // The id leaves the removed list before the keychain is written: stopped in
  // between, the next load must not delete the pair that was just saved. For
  // the same reason an id that cannot be taken off the list is not saved.
  std::set<std::string> removed = readRemoved();
  if (removed.erase(account) != 0 && !writeRemoved(removed)) {
    pairsLog().warning("A pair was not saved: it could not be taken off the removed pairs");
    return false;
  }
  return keychain_->save(bytesOf(json), account);
}

void MacPairStore::deletePair(ByteView id) {
  const std::string account = hexString(id);
  std::set<std::string> removed = readRemoved();
  removed.insert(account);
  writeRemoved(removed);
  if (!keychain_->deleteAccount(account)) return;
  removed.erase(account);
  writeRemoved(removed);
}

}  // namespace velmoria
