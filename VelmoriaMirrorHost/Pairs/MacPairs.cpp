#include "VelmoriaMirrorHost/Pairs/MacPairs.h"

#include <algorithm>
#include <cassert>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorHost/Pairs/PairsLog.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"

namespace velmoria {
namespace {}  // namespace

MacPairs::MacPairs(MacPairStore store, std::shared_ptr<platform::Defaults> defaults,
                   const std::string& prefix, std::vector<MacPairRecord> records, Clock now)
    : records_(std::move(records)),
      store_(std::move(store)),
      defaults_(std::move(defaults)),
      macIDKey_(prefix + "macID"),
      pairPortKey_(prefix + "pairPort"),
      now_(std::move(now)) {}

void MacPairs::checkThread() const {
  [[maybe_unused]] const std::shared_ptr<platform::MainQueue> main = platform::MainQueue::current();
  assert(main == nullptr || main->isMainThread());
}

Bytes MacPairs::macID() {
  checkThread();
  if (std::optional<Bytes> stored = defaults_->bytesValue(macIDKey_); stored && stored->size() == macIDSize) {
    return *stored;
  }
  Bytes fresh = MirrorPairCrypto::randomBytes(macIDSize);
  defaults_->set(macIDKey_, fresh);
  return fresh;
}

std::uint16_t MacPairs::pairPort() const {
  checkThread();
  const std::int64_t port = defaults_->integerValue(pairPortKey_).value_or(0);
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(port, 0, 65535));
}

void MacPairs::setPairPort(std::uint16_t port) {
  checkThread();
  defaults_->set(pairPortKey_, static_cast<std::int64_t>(port));
}

void MacPairs::setRecords(std::vector<MacPairRecord> records) {
  if (records == records_) return;
  records_ = std::move(records);
  onRecordsChange.announce();
}

bool MacPairs::load() {
  checkThread();
  if (isLoaded_) return true;
  std::vector<MacPairRecord> loaded;
  try {
    loaded = store_.load();
  } catch (const platform::KeychainError& error) {
    // The caller may try again later.
    pairsLog().debug(std::string("The paired devices could not be read: ") + error.what());
    return false;
  }
  setRecords(std::move(loaded));
  isLoaded_ = true;
  onLoadedChange.announce();
  return true;
}

bool MacPairs::add(const MirrorPairedDevice& device, std::optional<std::string> owner) {
  checkThread();
  MacPairRecord record = MacPairRecord::make(device.id, device.key, device.kind, now_(), std::move(owner));
  record.form = device.form;
  record.name = device.name;
  if (!store_.save(record)) return false;
  std::vector<MacPairRecord> records = records_;
  std::erase_if(records, [&](const MacPairRecord& listed) { return listed.id == record.id; });
  records.push_back(std::move(record));
  setRecords(std::move(records));
  return true;
}

template <class Change>
bool MacPairs::update(ByteView id, Change change) {
  checkThread();
  const auto found = std::find_if(records_.begin(), records_.end(), [&](const MacPairRecord& record) {
    return std::equal(record.id.begin(), record.id.end(), id.begin(), id.end());
  });
  if (found == records_.end()) return false;
  MacPairRecord copy = *found;
  if (!change(copy)) return true;  // already so
  if (!store_.save(copy)) return false;
  std::vector<MacPairRecord> records = records_;
  records[static_cast<std::size_t>(found - records_.begin())] = std::move(copy);
  setRecords(std::move(records));
  return true;
}

bool MacPairs::setForm(MirrorMacForm form, ByteView id) {
  return update(id, [form](MacPairRecord& record) {
    if (record.form == form) return false;
    record.form = form;
    return true;
  });
}

bool MacPairs::setName(const std::string& name, ByteView id) {
  return update(id, [&name](MacPairRecord& record) {
    if (record.name == name) return false;
    record.name = name;
    return true;
  });
}

void MacPairs::remove(ByteView id) {
  checkThread();
  store_.deletePair(id);
  std::vector<MacPairRecord> records = records_;
  std::erase_if(records, [&](const MacPairRecord& record) {
    return std::equal(record.id.begin(), record.id.end(), id.begin(), id.end());
  });
  setRecords(std::move(records));
}

}  // namespace velmoria
