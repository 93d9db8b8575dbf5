#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Device/MirrorMacForm.h"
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
// Main thread only (the application's main queue), store and defaults work
// included. `records` and `isLoaded` announce each change to their
// subscribers; setting a value equal to the current one announces nothing.
// A subscriber may end subscriptions, its own included, while it is told,
// but must not destroy the list.
class MacPairs {
 public:
  static constexpr std::size_t macIDSize = 16;
  using Clock = std::function<MacPairRecord::Date()>;

  // The application passes the prefix "remote." and no records.
  MacPairs(MacPairStore store, std::shared_ptr<platform::Defaults> defaults, const std::string& prefix,
           std::vector<MacPairRecord> records = {}, Clock now = &MacPairRecord::now);
  MacPairs(const MacPairs&) = delete;
  MacPairs& operator=(const MacPairs&) = delete;

  const std::vector<MacPairRecord>& records() const { return records_; }
  bool isLoaded() const { return isLoaded_; }

  // Any number of listeners subscribe() and keep the subscription while they
  // want to hear.
  const ObservationRegistrar onRecordsChange;
  const ObservationRegistrar onLoadedChange;

  // This computer's identity: the 16 bytes stored under "<prefix>macID", or,
  // when there is none or it has another length, 16 fresh random bytes, each
  // 1-255, stored there first. Throws platform::CryptoError when the system
  // has no randomness to give.
  Bytes macID();

  // The port under "<prefix>pairPort", clamped to 0...65535; 0 when none.
  std::uint16_t pairPort() const;
  void setPairPort(std::uint16_t port);

  // Reads the store once: true when loaded (now or before), false when the
  // keychain failed (the list stays as it was, unloaded).
  bool load();

  // Stores the device as a record added now, replacing a record of the same
  // id, which then moves to the end; false when the store refused it.
  bool add(const MirrorPairedDevice& device, std::optional<std::string> owner);

  // Changes the form or name of the listed record with that id, in place;
  // true without writing when it is already so, false when no record has
  // the id or the store refused the change.
  bool setForm(MirrorMacForm form, ByteView id);
  bool setName(const std::string& name, ByteView id);

  // Deletes the pair from the store (or marks it removed) and drops every
  // record with that id from the list, whatever the keychain answered.
  void remove(ByteView id);

  const std::string& macIDKey() const { return macIDKey_; }
  const std::string& pairPortKey() const { return pairPortKey_; }

 private:
  template <class Change>
  bool update(ByteView id, Change change);
  void setRecords(std::vector<MacPairRecord> records);
  void checkThread() const;

  std::vector<MacPairRecord> records_;
  bool isLoaded_ = false;
  MacPairStore store_;
  std::shared_ptr<platform::Defaults> defaults_;
  const std::string macIDKey_;
  const std::string pairPortKey_;
  const Clock now_;
};

}  // namespace velmoria
