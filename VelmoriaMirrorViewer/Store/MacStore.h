#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Display/MirrorDisplayChoice.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"
#include "VelmoriaMirror/Pairing/PairKeychainStorage.h"
#include "VelmoriaMirror/Pairing/RemovedPairs.h"
#include "VelmoriaMirrorViewer/Store/MacNameOrder.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

// The viewer's computers it has paired with: one keychain item per pair (the
// pair's JSON under the hexString of its identifier), published as `macs`,
// the last used first and the rest by name, and four settings in the user
// defaults under a prefix:
//   "lastPair"      the identifier bytes of the pair used last;
//   "displays"      hexString(id) -> display choice (0 automatic, -1 all,
//                   n >= 1 host display n);
//   "qualities"     hexString(id) -> quality (1 sharp, 2 saver; standard
//                   has no entry);
//   "removedPairs"  the sorted hexString ids of forgotten pairs whose
//                   keychain item may still exist (the key is removed when
//                   the list is empty).
// The store keeps no copy of the last three: every operation reads them and
// writes them back at once. A value of the wrong type reads as absent.
//
// An identifier is on the removed list from the moment its pair is forgotten
// until its keychain item is known to be gone, or until the pair is saved
// again. While listed, its item is never loaded, and every new store retries
// the deletion.
//
// Main thread only (the application's main queue). The keychain work runs
// on the keychain queue, one operation after another in the order they were
// asked for, each starting from what the ones before it left; its results
// reach the store, and the completions, on the main thread. The defaults are
// read and written on the main thread, in each operation's order. `macs`,
// `lastID` and `loaded` announce each change through their callbacks:
// assigning an equal value announces nothing, while saving, forgetting and
// re-sorting the list always announce. Pair keys go nowhere but the
// keychain: not into the defaults, logs or error texts.
class MacStore : public std::enable_shared_from_this<MacStore> {
 public:
  // The application's prefix; its keychain is a PairKeychain for
  // PairKeychain::viewerService.
  static constexpr std::string_view applicationPrefix = "remote.viewer.";

  // Told on the main thread: whether the store could be read.
  using Loaded = std::function<void(bool loaded)>;
  // Told on the main thread: saved, or what stood in the way.
  using Saved = std::function<void(const PairKeychainOutcome& outcome)>;

  // The announcements of `macs`, `lastID` and `loaded`, on the main thread.
  // Any may be empty.
  struct Callbacks {
    std::function<void()> onMacsChange;
    std::function<void()> onLastIDChange;
    std::function<void()> onLoadedChange;
  };

  // Reads the last pair, then retries the pending keychain deletions and
  // loads (a failed load is left for a later load() to retry).
  static std::shared_ptr<MacStore> create(std::shared_ptr<PairKeychainStorage> keychain,
                                          std::shared_ptr<PairKeychainQueue> queue,
                                          std::shared_ptr<platform::Defaults> defaults,
                                          const std::string& prefix, Callbacks callbacks = {});
  MacStore(const MacStore&) = delete;
  MacStore& operator=(const MacStore&) = delete;

  const std::vector<MirrorDevicePair>& macs() const { return macs_; }
  const std::optional<Bytes>& lastID() const { return lastID_; }
  bool loaded() const { return loaded_; }
  // Why the last load failed, until one succeeds.
  const std::optional<platform::KeychainStatus>& loadProblem() const { return loadProblem_; }

  // loadProblem() changed.
  const ObservationRegistrar onProblemChange;

  // Reads every keychain item once: `done` hears true when loaded (now or
  // before), false when the keychain could not be read (`macs` then keeps
  // its value and loadProblem() says why). Removed pairs and items that do
  // not decode are left out; the latter stay in the keychain. While a read
  // is under way, a further load() waits for its outcome instead.
  void load(Loaded done = {});
  // load(), then, when it succeeded, forgets every pair whose owner is not
  // `owner` (every pair when no owner is given). `done` hears what load()
  // did.
  void load(const std::optional<std::string>& owner, Loaded done = {});

  // Stores the pair's record, replacing one of the same id, and lists it.
  // Fails, with nothing changed, when the record cannot be encoded or the
  // keychain refuses it; only a stored record takes its id off the removed
  // list, so a failed save of a forgotten pair keeps its old item hidden.
  void save(const MirrorDevicePair& pair, Saved done = {});
  // save(), and when it succeeded rememberLast() of the pair.
  void saveAsLast(const MirrorDevicePair& pair, Saved done = {});

  // Removes the pair from the keychain (or, when the keychain refuses, keeps
  // its id on the removed list), from both settings dictionaries and from
  // `macs` (the rest keeps its order), and clears the last pair if it was
  // this one.
  void forget(ByteView id);

  // Makes the pair the last used one (stored even when no such pair is
  // listed) and moves it to the front.
  void rememberLast(ByteView id);
  // The listed pair whose id is lastID(), if any.
  std::optional<MirrorDevicePair> lastMac() const;

  // Store a copy of the listed pair with new addresses (when they differ) or
  // a new form (when it had none or another); nothing for an unlisted id or
  // an equal value.
  void setAddresses(ByteView id, const MirrorMacAddresses& addresses);
  void setForm(ByteView id, MirrorMacForm form);

  // The remembered display choice: automatic unless stored.
  MirrorDisplayChoice displayChoice(ByteView id) const;
  void setDisplayChoice(const MirrorDisplayChoice& choice, ByteView id);
  // The remembered quality: standard unless stored.
  MirrorQuality quality(ByteView id) const;
  void setQuality(MirrorQuality quality, ByteView id);

  // The last used pair first, then the others by name in the localized
  // standard order (numbers by value: "Mac 2" before "Mac 10").
  bool ordersBefore(const MirrorDevicePair& a, const MirrorDevicePair& b) const;

  const std::string& lastKey() const { return lastKey_; }
  const std::string& displaysKey() const { return displaysKey_; }
  const std::string& qualitiesKey() const { return qualitiesKey_; }
  const std::string& removedKey() const { return removedKey_; }

 private:
  MacStore(std::shared_ptr<PairKeychainStorage> keychain, std::shared_ptr<PairKeychainQueue> queue,
           std::shared_ptr<platform::Defaults> defaults, const std::string& prefix, Callbacks callbacks);
  void retryRemovals();
  // The keychain's part of a save, and what follows it on the main thread.
  PairKeychainQueue::Work saving(MirrorDevicePair pair, Saved done);
  void stored(const MirrorDevicePair& pair);
  void listLoaded(const std::vector<PairKeychainStorage::Item>& items);
  void loadEnded(bool loaded);
  void setLoadProblem(std::optional<platform::KeychainStatus> problem);
  void removeSettings(const std::string& account);
  void setLastID(std::optional<Bytes> id);
  void setMacs(std::vector<MirrorDevicePair> macs);
  void sortMacs();
  void announceMacs();
  void checkThread() const;

  const std::string lastKey_;
  const std::string displaysKey_;
  const std::string qualitiesKey_;
  const std::string removedKey_;
  const Callbacks callbacks_;
  std::vector<MirrorDevicePair> macs_;
  std::optional<Bytes> lastID_;
  bool loaded_ = false;
  // The completions of the read under way; empty while none is.
  std::vector<Loaded> loadWaiters_;
  std::optional<platform::KeychainStatus> loadProblem_;
  std::shared_ptr<PairKeychainStorage> keychain_;
  std::shared_ptr<PairKeychainQueue> queue_;
  std::shared_ptr<platform::Defaults> defaults_;
  RemovedPairs removed_;
  MacNameOrder nameOrder_;
};

}  // namespace velmoria
