#include "VelmoriaMirrorViewer/Store/MacStore.h"

#include <algorithm>
#include <cassert>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {
namespace {

const platform::Logger& logger() {
  static const platform::Logger log("mirror.viewer.store");
  return log;
}

bool sameID(const MirrorDevicePair& pair, const Bytes& id) {
  return pair.id == id;
}

}  // namespace

MacStore::MacStore(std::shared_ptr<PairKeychainStorage> keychain,
                   std::shared_ptr<platform::Defaults> defaults, const std::string& prefix)
    : lastKey_(prefix + "lastPair"),
      displaysKey_(prefix + "displays"),
      qualitiesKey_(prefix + "qualities"),
      removedKey_(prefix + "removedPairs"),
      keychain_(std::move(keychain)),
      defaults_(std::move(defaults)) {
  checkThread();
  lastID_ = defaults_->bytesValue(lastKey_);
  std::set<std::string> removed = readRemoved();
  std::erase_if(removed, [&](const std::string& account) { return keychain_->deleteAccount(account); });
  saveRemoved(removed);
  load();
}

void MacStore::checkThread() const {
  [[maybe_unused]] const std::shared_ptr<platform::MainQueue> main = platform::MainQueue::current();
  assert(main == nullptr || main->isMainThread());
}

bool MacStore::load() {
  checkThread();
  if (loaded_) return true;
  std::vector<PairKeychainStorage::Item> items;
  try {
    items = keychain_->loadAll();
  } catch (const platform::KeychainError& error) {
    // A later load() tries again (the application's main window appearing).
    logger().debug(std::string("The paired computers could not be read: ") + error.what());
    return false;
  }
  const std::set<std::string> removed = readRemoved();
  std::vector<MirrorDevicePair> pairs;
  for (const PairKeychainStorage::Item& item : items) {
    if (removed.count(item.account) != 0) continue;
    try {
      pairs.push_back(MirrorDevicePair::fromJson(
          std::string_view(reinterpret_cast<const char*>(item.data.data()), item.data.size())));
    } catch (const DecodingError&) {
      // Left in the keychain as it is; it only does not take part.
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [this](const MirrorDevicePair& a, const MirrorDevicePair& b) {
    return ordersBefore(a, b);
  });
  setMacs(std::move(pairs));
  loaded_ = true;
  if (onLoadedChange) onLoadedChange();
  return true;
}

bool MacStore::load(const std::optional<std::string>& owner) {
  if (!load()) return false;
  std::vector<Bytes> strangers;
  for (const MirrorDevicePair& pair : macs_) {
    if (!owner || pair.owner != owner) strangers.push_back(pair.id);
  }
  for (const Bytes& id : strangers) forget(id);
  return true;
}

bool MacStore::save(const MirrorDevicePair& given) {
  checkThread();
  const MirrorDevicePair pair = given;  // `given` may be an entry of macs_
  std::string json;
  try {
    json = pair.jsonText();
  } catch (const EncodingError&) {
    return false;
  }
  const std::string account = hexString(pair.id);
  if (!keychain_->save(bytesOf(json), account)) return false;
  // Only now that the new record replaced any stale item may the id leave
  // the removed list; before, leaving it would bring that item back.
  std::set<std::string> removed = readRemoved();
  if (removed.erase(account) != 0) saveRemoved(removed);

  std::erase_if(macs_, [&](const MirrorDevicePair& listed) { return sameID(listed, pair.id); });
  macs_.push_back(pair);
  sortMacs();
  announceMacs();
  return true;
}

bool MacStore::saveAsLast(const MirrorDevicePair& pair) {
  const Bytes id = pair.id;  // `pair` may be an entry of macs_, which save() changes
  if (!save(pair)) return false;
  rememberLast(id);
  return true;
}

void MacStore::forget(ByteView view) {
  checkThread();
  const Bytes id(view.begin(), view.end());  // the view may point into macs_
  const std::string account = hexString(id);
  std::set<std::string> removed = readRemoved();
  removed.insert(account);
  saveRemoved(removed);
  if (keychain_->deleteAccount(account)) {
    removed.erase(account);
    saveRemoved(removed);
  } else {
    logger().debug("A forgotten computer's keychain item stays until a later start deletes it");
  }
  removeSettings(account);

  std::erase_if(macs_, [&](const MirrorDevicePair& listed) { return sameID(listed, id); });
  announceMacs();
  if (lastID_ == id) {
    setLastID(std::nullopt);
    defaults_->remove(lastKey_);
  }
}

void MacStore::rememberLast(ByteView view) {
  checkThread();
  const Bytes id(view.begin(), view.end());
  setLastID(id);
  defaults_->set(lastKey_, id);
  sortMacs();
  announceMacs();
}

std::optional<MirrorDevicePair> MacStore::lastMac() const {
  checkThread();
  if (!lastID_) return std::nullopt;
  const auto found = std::find_if(macs_.begin(), macs_.end(),
                                  [&](const MirrorDevicePair& pair) { return sameID(pair, *lastID_); });
  if (found == macs_.end()) return std::nullopt;
  return *found;
}

void MacStore::setAddresses(ByteView id, const MirrorMacAddresses& addresses) {
  checkThread();
  const auto found = std::find_if(macs_.begin(), macs_.end(), [&](const MirrorDevicePair& pair) {
    return std::equal(pair.id.begin(), pair.id.end(), id.begin(), id.end());
  });
  if (found == macs_.end() || found->addresses == addresses) return;
  MirrorDevicePair copy = *found;
  copy.addresses = addresses;
  save(copy);
}

void MacStore::setForm(ByteView id, MirrorMacForm form) {
  checkThread();
  const auto found = std::find_if(macs_.begin(), macs_.end(), [&](const MirrorDevicePair& pair) {
    return std::equal(pair.id.begin(), pair.id.end(), id.begin(), id.end());
  });
  if (found == macs_.end() || found->form == form) return;
  MirrorDevicePair copy = *found;
  copy.form = form;
  save(copy);
}

bool MacStore::ordersBefore(const MirrorDevicePair& a, const MirrorDevicePair& b) const {
  if (lastID_) {
    const bool aIsLast = sameID(a, *lastID_);
    const bool bIsLast = sameID(b, *lastID_);
    if (aIsLast != bIsLast) return aIsLast;
  }
  return nameOrder_.before(a.addresses.name, b.addresses.name);
}

void MacStore::setLastID(std::optional<Bytes> id) {
  if (id == lastID_) return;
  lastID_ = std::move(id);
  if (onLastIDChange) onLastIDChange();
}

void MacStore::setMacs(std::vector<MirrorDevicePair> macs) {
  if (macs == macs_) return;
  macs_ = std::move(macs);
  announceMacs();
}

void MacStore::sortMacs() {
  std::stable_sort(macs_.begin(), macs_.end(), [this](const MirrorDevicePair& a, const MirrorDevicePair& b) {
    return ordersBefore(a, b);
  });
}

void MacStore::announceMacs() {
  if (onMacsChange) onMacsChange();
}

}  // namespace velmoria
