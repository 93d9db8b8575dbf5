#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainStorage.h"
#include "VelmoriaMirror/Pairing/RemovedPairs.h"
#include "VelmoriaMirrorHost/Pairs/MacPairRecord.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The host's records of its paired devices: one keychain item per pair (the
// record's JSON under the lowercase hexadecimal pair id), and the file of
// removed pair ids ("removed-pairs.json": a sorted JSON array of those
// accounts), which hides a pair whose keychain item may have survived its
// deletion and has the deletion retried at every load. An id stays in the
// file from the moment its removal begins until its item is known to be gone,
// or until the pair is saved again.
//
// Its calls do keychain and file work synchronously, and may wait on the
// user (a keyring that asks to be unlocked): MacPairs makes them on the
// keychain queue (PairKeychainQueue), never on the main thread. Copies share
// the keychain.
class MacPairStore {
 public:
  // The application passes a PairKeychain for PairKeychain::hostService and
  // "removed-pairs.json" in its support folder (ApplicationFolders::support).
  MacPairStore(std::shared_ptr<PairKeychainStorage> keychain, std::filesystem::path removedFile);

  static constexpr const char* removedFileName = "removed-pairs.json";

  // The records, oldest first (equal dates keep the keychain's order), minus
  // removed ones and items that do not decode. Retries the deletion of every
  // removed id first. Throws what PairKeychainStorage::loadAll throws
  // (platform::KeychainError).
  std::vector<MacPairRecord> load() const;

  // True when the keychain stored the record. Its id leaves the removed list
  // first (saving a pair again revives a pair removed earlier, also when the
  // keychain then refuses); when the list cannot be rewritten without it,
  // nothing is saved and the answer is false.
  bool save(const MacPairRecord& record);

  // Removes the pair's item, or, when the keychain refuses, leaves its id in
  // the removed list so that it stays hidden and is deleted later.
  void deletePair(ByteView id);

  // The removed list; a missing, unreadable or malformed file reads as empty.
  std::set<std::string> readRemoved() const;
  // Writes the list atomically, also when empty. False when it could not be
  // written: the old file then stays as it was.
  bool writeRemoved(const std::set<std::string>& ids) const;

  const std::filesystem::path& removedFile() const { return removedFile_; }
  const std::shared_ptr<PairKeychainStorage>& keychain() const { return keychain_; }

 private:
  std::shared_ptr<PairKeychainStorage> keychain_;
  std::filesystem::path removedFile_;
  RemovedPairs removed_;
};

}  // namespace velmoria
