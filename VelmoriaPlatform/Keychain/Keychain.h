#pragma once

#include <string>
#include <vector>

#include "VelmoriaPlatform/Keychain/KeychainError.h"
#include "VelmoriaPlatform/Keychain/KeychainItem.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// Generic secrets of one service, one item per account, kept by the desktop's
// Secret Service (GNOME Keyring, KWallet) over D-Bus. Nothing is ever stored
// anywhere else: without a Secret Service every call throws KeychainError
// with status unavailable.
//
// Items carry the attributes "service" and "account" under this program's own
// schema, so items that other programs made are neither read nor changed.
// Secrets are binary (stored with their length, NUL bytes allowed).
//
// Every call blocks on D-Bus, and may wait while the desktop asks the user to
// unlock the keyring: keep calls off hot paths. Calls may come from any
// thread; the Secret Service serialises them.
class Keychain {
 public:
  // `label` names the items in keyring managers, followed by the account.
  explicit Keychain(std::string service, std::string label = {});

  const std::string& service() const { return service_; }

  // Every item of the service, in the order the Secret Service returns them;
  // no item gives an empty list. Items without an account attribute or
  // without a secret are left out, neither repaired nor removed.
  std::vector<KeychainItem> loadAll() const;

  // The secret of one account; throws status itemNotFound when there is none.
  Bytes load(const std::string& account) const;

  // Stores the secret under the account: replaces the secret of the existing
  // item(s) of that account, or adds a new item to the default keyring.
  void save(const std::string& account, ByteView secret) const;

  // Removes the account's item; an account that has no item counts as removed.
  void remove(const std::string& account) const;

 private:
  std::string service_;
  std::string label_;
};

}  // namespace velmoria::platform
