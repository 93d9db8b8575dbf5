#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Pairing/PairKeychainQueue.h"
#include "VelmoriaMirrorHost/Pairs/MacPairRecord.h"
#include "VelmoriaMirrorHost/Pairs/MacPairStore.h"
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

// The host's list of paired devices, as the interface shows it, and the
// keeper of this computer's identity ("macID", 16 bytes) and the pair
// listener's last port ("pairPort") in the user defaults under a prefix.
// Every change goes to the store first; the list follows only when the store
// took it (removals aside, which always take effect).
//
// Main thread only (the application's main queue). The store's keychain and
// file work runs on the keychain queue, one operation after another in the
// order they were asked for, and each operation's result reaches the list
// and its completion on the main thread; the defaults are read and written
// at once. `records`, `isLoaded` and the keychain problems announce each
// change to their subscribers; setting a value equal to the current one
// announces nothing. A subscriber may end subscriptions, its own included,
// while it is told, but must not destroy the list.
class MacPairs : public std::enable_shared_from_this<MacPairs> {
 public:
  static constexpr std::size_t macIDSize = 16;
  using Clock = std::function<MacPairRecord::Date()>;
  // Told on the main thread whether the operation took effect.
  using Done = std::function<void(bool)>;

  // The application passes the prefix "remote." and no records.
  static std::shared_ptr<MacPairs> create(MacPairStore store, std::shared_ptr<PairKeychainQueue> keychain,
                                          std::shared_ptr<platform::Defaults> defaults,
                                          const std::string& prefix, std::vector<MacPairRecord> records = {},
                                          Clock now = &MacPairRecord::now);
  MacPairs(const MacPairs&) = delete;
  MacPairs& operator=(const MacPairs&) = delete;

  const std::vector<MacPairRecord>& records() const { return records_; }
  bool isLoaded() const { return isLoaded_; }
  // Why the last load failed, until one succeeds.
  const std::optional<platform::KeychainStatus>& loadProblem() const { return loadProblem_; }
  // Why the last pairing could not be stored, until one is.
  const std::optional<platform::KeychainStatus>& saveProblem() const { return saveProblem_; }

  // Any number of listeners subscribe() and keep the subscription while they
  // want to hear.
  const ObservationRegistrar onRecordsChange;
  const ObservationRegistrar onLoadedChange;
  // loadProblem() or saveProblem() changed.
  const ObservationRegistrar onProblemChange;

  // This computer's identity: the 16 bytes stored under "<prefix>macID", or,
  // when there is none or it has another length, 16 fresh random bytes, each
  // 1-255, stored there first. Throws platform::CryptoError when the system
  // has no randomness to give.
  Bytes macID();

  // The port under "<prefix>pairPort", clamped to 0...65535; 0 when none.
  std::uint16_t pairPort() const;
  void setPairPort(std::uint16_t port);

  // Reads the store once: `done` hears true when loaded (now or before),
  // false when the keychain failed (the list stays as it was, unloaded, and
  // loadProblem() says why). While a read is under way, a further load()
  // waits for its outcome instead of reading again.
  void load(Done done = {});

  // Stores the device as a record added now, replacing a record of the same
  // id, which then moves to the end; false when the store refused it
  // (saveProblem() says why).
  void add(const MirrorPairedDevice& device, std::optional<std::string> owner, Done done = {});

  // Changes the form or name of the listed record with that id, in place;
  // true without writing when it is already so, false when no record has
  // the id or the store refused the change.
  void setForm(MirrorMacForm form, ByteView id, Done done = {});
  void setName(const std::string& name, ByteView id, Done done = {});

  // Deletes the pair from the store (or marks it removed) and drops every
  // record with that id from the list, whatever the keychain answered.
  void remove(ByteView id);

  const std::string& macIDKey() const { return macIDKey_; }
  const std::string& pairPortKey() const { return pairPortKey_; }

 private:
  MacPairs(MacPairStore store, std::shared_ptr<PairKeychainQueue> keychain,
           std::shared_ptr<platform::Defaults> defaults, const std::string& prefix,
           std::vector<MacPairRecord> records, Clock now);
  using Change = std::function<bool(MacPairRecord&)>;
  void update(ByteView id, Change change, Done done);
  // Saves `record` on the keychain queue, then runs `stored` with the
  // outcome on the main thread while the list lives.
  PairKeychainQueue::Work saving(MacPairRecord record,
                                 std::function<void(MacPairs&, const PairKeychainOutcome&)> stored);
  void loadEnded(bool loaded);
  void setRecords(std::vector<MacPairRecord> records);
  void setProblem(std::optional<platform::KeychainStatus>& field,
                  std::optional<platform::KeychainStatus> value);
  void checkThread() const;

  std::vector<MacPairRecord> records_;
  bool isLoaded_ = false;
  // The completions of the read under way; empty while none is.
  std::vector<Done> loadWaiters_;
  std::optional<platform::KeychainStatus> loadProblem_;
  std::optional<platform::KeychainStatus> saveProblem_;
  MacPairStore store_;
  const std::shared_ptr<PairKeychainQueue> keychain_;
  std::shared_ptr<platform::Defaults> defaults_;
  const std::string macIDKey_;
  const std::string pairPortKey_;
  const Clock now_;
};

}  // namespace velmoria
