#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Keychain/KeychainError.h"
#include "VelmoriaPlatform/Keychain/KeychainItem.h"
#include "VelmoriaPlatform/Keychain/KeychainPrompts.h"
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
// Every call blocks on D-Bus, and may wait for as long as the desktop asks
// the user to unlock the keyring: never call it on the main thread. Calls
// may come from any thread; the Secret Service serialises them. A question
// that cannot be shown (no prompter on the desktop) or that the user
// dismisses leaves the keyring locked: the call throws status locked.
class Keychain {
 public:
  // `label` names the items in keyring managers, followed by the account.
  // The calls report the keyring's questions to `prompts`, and end when it is
  // cancelled; without it they report nothing and run to their end.
  explicit Keychain(std::string service, std::string label = {},
                    std::shared_ptr<const KeychainPrompts> prompts = nullptr);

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

  // Why the keychain cannot be used now, found without asking the user
  // anything: unavailable when no Secret Service answers or it has no
  // keyring for new items, locked when that keyring is locked; none when it
  // can be used (a failure then had another cause). Never throws.
  std::optional<KeychainStatus> whyUnusable() const;

 private:
  std::string service_;
  std::string label_;
  std::shared_ptr<const KeychainPrompts> prompts_;
};

}  // namespace velmoria::platform
