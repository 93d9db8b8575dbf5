#include "VelmoriaMirrorHost/Pairs/MacPairStore.h"

#include <algorithm>
#include <utility>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirrorHost/Pairs/PairsLog.h"
#include "VelmoriaMirrorHost/Pairs/RemovedPairsFile.h"

namespace velmoria {

MacPairStore::MacPairStore(std::shared_ptr<PairKeychainStorage> keychain, std::filesystem::path removedFile)
    : keychain_(std::move(keychain)),
      removedFile_(std::move(removedFile)),
      removed_(std::make_shared<RemovedPairsFile>(removedFile_)) {}

std::set<std::string> MacPairStore::readRemoved() const {
  return removed_.read();
}

bool MacPairStore::writeRemoved(const std::set<std::string>& ids) const {
  return removed_.write(ids);
}

std::vector<MacPairRecord> MacPairStore::load() const {
  const std::set<std::string> removed = RemovedPairs::stillListed(removed_.read(), *keychain_);
  removed_.write(removed);

  std::vector<MacPairRecord> records;
  for (const PairKeychainStorage::Item& item : RemovedPairs::withoutListed(keychain_->loadAll(), removed)) {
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
  if (!removed_.revive(account)) {
    pairsLog().warning("A pair was not saved: it could not be taken off the removed pairs");
    return false;
  }
  return keychain_->save(bytesOf(json), account);
}

void MacPairStore::deletePair(ByteView id) {
  const std::string account = hexString(id);
  removed_.removalBegins(account);
  if (!keychain_->deleteAccount(account)) return;
  removed_.removalEnded(account);
}

}  // namespace velmoria
