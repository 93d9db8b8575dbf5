#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/PairKeychainStorage.h"

namespace velmoria {

// The accounts of removed pairs whose keychain item may have survived the
// deletion, as the host's pair store and the viewer's computer store keep
// them. An account is listed from the moment its removal begins until its
// item is known to be gone, or until the pair is saved again; while listed,
// its item is never loaded, and every load retries the deletion.
//
// Where the list lives is the store's (a file, the user defaults): each step
// reads it afresh and writes it back at once, so nothing is cached here. The
// steps run where the list's storage may be used; only stillListed() touches
// the keychain.
class RemovedPairs {
 public:
  // Where the list is kept.
  class Storage {
   public:
    virtual ~Storage() = default;
    // The list; a missing or malformed one reads as empty.
    virtual std::set<std::string> read() const = 0;
    // Replaces the list; false when it could not be written (the old one
    // then stays).
    virtual bool write(const std::set<std::string>& accounts) = 0;
  };

  explicit RemovedPairs(std::shared_ptr<Storage> storage);

  std::set<std::string> read() const;
  bool write(const std::set<std::string>& accounts) const;

  // Lists the account before its item is deleted.
  void removalBegins(const std::string& account) const;
  // The account's item is known to be gone.
  void removalEnded(const std::string& account) const;
  // The pair is being saved again. False when it was listed and the list
  // could not be rewritten without it: the save must not go on, or the next
  // load would delete what it stored.
  bool revive(const std::string& account) const;

  // Deletes the item of every account in `listed` and answers the accounts
  // whose deletion the keychain refused. Synchronous keychain work: on the
  // keychain queue.
  static std::set<std::string> stillListed(const std::set<std::string>& listed,
                                           PairKeychainStorage& keychain);

  // The items whose account is not in `listed`, in their order.
  static std::vector<PairKeychainStorage::Item> withoutListed(std::vector<PairKeychainStorage::Item> items,
                                                              const std::set<std::string>& listed);

 private:
  std::shared_ptr<Storage> storage_;
};

}  // namespace velmoria
