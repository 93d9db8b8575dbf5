#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Keychain/KeychainError.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The store of pair secrets that the host's pair store and the viewer's
// computer store program against: one item per pair, named by an account
// (the hexString of the pair identifier) and holding the pair record's bytes.
// Calls are synchronous and may wait on the user (a keyring that asks to be
// unlocked): the stores make them on their keychain queue
// (PairKeychainQueue), never on the main thread.
class PairKeychainStorage {
 public:
  struct Item {
    std::string account;
    Bytes data;

    bool operator==(const Item&) const = default;
  };

  virtual ~PairKeychainStorage() = default;

  // Every readable item of the store; none gives an empty list. Throws
  // platform::KeychainError (its status and a message to show) on failure.
  virtual std::vector<Item> loadAll() const = 0;

  // Stores the data under the account, replacing what was there; false on failure.
  virtual bool save(ByteView data, const std::string& account) = 0;

  // Removes the account's item; true when it is gone or was never there.
  virtual bool deleteAccount(const std::string& account) = 0;

  // Why the store cannot be used now, found without asking the user: what
  // the stores tell after a save or a deletion failed. None when nothing
  // stands in the way (the failure had another cause).
  virtual std::optional<platform::KeychainStatus> whyUnusable() const = 0;
};

}  // namespace velmoria
