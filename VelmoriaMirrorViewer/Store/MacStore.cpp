/*
 * Keeps the paired computers as a sorted list in memory, backed by keychain items named by the hex
 * of the pair's id, with the last used id and the removed list in the user defaults. Keychain work
 * passes through the queue in three steps: a closure that reads the store when its turn comes and
 * may return null to end there, a Work that touches the keychain using captured copies, and a
 * Finish that changes the list and announces it. The steps hold the store weakly, so one that
 * finds it gone leaves it alone.
 */
#include "VelmoriaMirrorViewer/Store/MacStore.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirrorViewer/Store/RemovedPairsDefaults.h"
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

// The queue steps take weak_from_this, which is empty until a shared_ptr owns the store, so they
// are started here and not in the constructor. Leftover removals are queued ahead of the first
// read.
std::shared_ptr<MacStore> MacStore::create(std::shared_ptr<PairKeychainStorage> keychain,
                                           std::shared_ptr<PairKeychainQueue> queue,
                                           std::shared_ptr<platform::Defaults> defaults,
                                           const std::string& prefix, Callbacks callbacks) {
  std::shared_ptr<MacStore> store(
      new MacStore(std::move(keychain), std::move(queue), std::move(defaults), prefix, std::move(callbacks)));
  store->retryRemovals();
  store->load();
  return store;
}

// `removed_` is built from the members `defaults_` and `removedKey_`, since the parameter
// `defaults` has been moved from by then; both must be declared before it. The last id is read at
// once, so it can be known while the list is still empty.
MacStore::MacStore(std::shared_ptr<PairKeychainStorage> keychain, std::shared_ptr<PairKeychainQueue> queue,
                   std::shared_ptr<platform::Defaults> defaults, const std::string& prefix,
                   Callbacks callbacks)
    : lastKey_(prefix + "lastPair"),
      displaysKey_(prefix + "displays"),
      qualitiesKey_(prefix + "qualities"),
      removedKey_(prefix + "removedPairs"),
      callbacks_(std::move(callbacks)),
      keychain_(std::move(keychain)),
      queue_(std::move(queue)),
      defaults_(std::move(defaults)),
      removed_(std::make_shared<RemovedPairsDefaults>(defaults_, removedKey_)) {
  checkThread();
  lastID_ = defaults_->bytesValue(lastKey_);
}

// Checks in builds with assertions, and passes where no main queue exists. The attribute covers
// builds in which the assert, the variable's one use, vanishes.
void MacStore::checkThread() const {
  [[maybe_unused]] const std::shared_ptr<platform::MainQueue> main = platform::MainQueue::current();
  assert(main == nullptr || main->isMainThread());
}

void MacStore::retryRemovals() {
  queue_->perform([weak = weak_from_this()]() -> PairKeychainQueue::Work {
    const auto self = weak.lock();
    if (!self) return nullptr;
    // The removed list is copied here, so the keychain step needs neither the store nor the
    // defaults.
    return
        [weak, keychain = self->keychain_, removed = self->removed_.read()]() -> PairKeychainQueue::Finish {
          std::set<std::string> left = RemovedPairs::stillListed(removed, *keychain);
          return [weak, left = std::move(left)] {
            const auto self = weak.lock();
            if (!self) return;
            // Written back also when nothing changed: an empty list goes.
            self->removed_.write(left);
          };
        };
  });
}

void MacStore::load(Loaded done) {
  checkThread();
  // A read already asked for answers this one too: a keyring that asks to
  // be unlocked asks once.
  loadWaiters_.push_back(std::move(done));
  // More than one waiter means a read is already pending, and its loadEnded will answer this one.
  // Empty callbacks are queued too, because the count is what marks a read as pending.
  if (loadWaiters_.size() > 1) return;
  queue_->perform([weak = weak_from_this()]() -> PairKeychainQueue::Work {
    const auto self = weak.lock();
    if (!self) return nullptr;
    // Once a read has succeeded the list in memory is kept up to date by the finishes, so the
    // keychain is not read again.
    if (self->loaded_) {
      self->loadEnded(true);
      return nullptr;
    }
    return [weak, keychain = self->keychain_]() -> PairKeychainQueue::Finish {
      std::vector<PairKeychainStorage::Item> items;
      std::optional<platform::KeychainStatus> problem;
      try {
        items = keychain->loadAll();
      } catch (const platform::KeychainError& error) {
        // A later load() tries again (the application's main window
        // appearing, or its retry).
        logger().info(std::string("The paired computers could not be read: ") + error.what());
        // Kept as a value, so that the finish can report the failure to the store.
        problem = error.status();
      }
      return [weak, items = std::move(items), problem] {
        const auto self = weak.lock();
        if (!self) return;
        // A failed read leaves the list and `loaded_` as they were, so a later load() reads again.
        if (problem) {
          self->setLoadProblem(problem);
        } else {
          self->listLoaded(items);
        }
        // Comes last, so that waiters already see the new list or the problem.
        self->loadEnded(!problem);
      };
    };
  });
}

void MacStore::loadEnded(bool loaded) {
  // Emptied before the calls: a waiter that calls load() again then starts a new round instead of
  // growing the vector being walked.
  const std::vector<Loaded> waiters = std::exchange(loadWaiters_, {});
  for (const Loaded& done : waiters) {
    if (done) done(loaded);
  }
}

void MacStore::listLoaded(const std::vector<PairKeychainStorage::Item>& items) {
  std::vector<MirrorDevicePair> pairs;
  // A forgotten pair whose item could not be deleted is still in the keychain; without this filter
  // it would reappear in the list.
  for (const PairKeychainStorage::Item& item : RemovedPairs::withoutListed(items, removed_.read())) {
    try {
      pairs.push_back(MirrorDevicePair::fromJson(
          std::string_view(reinterpret_cast<const char*>(item.data.data()), item.data.size())));
    } catch (const DecodingError&) {
      // Left in the keychain as it is; it only does not take part.
    }
  }
  // Sorted before setMacs, which compares with the current list in order and stays silent when
  // they match.
  std::stable_sort(pairs.begin(), pairs.end(), [this](const MirrorDevicePair& a, const MirrorDevicePair& b) {
    return ordersBefore(a, b);
  });
  setMacs(std::move(pairs));
  setLoadProblem(std::nullopt);
  // Set after the list and the problem, so onLoadedChange finds both settled; onMacsChange, in
  // contrast, may run while this is still false.
  loaded_ = true;
  if (callbacks_.onLoadedChange) callbacks_.onLoadedChange();
}

void MacStore::setLoadProblem(std::optional<platform::KeychainStatus> problem) {
  if (problem == loadProblem_) return;
  loadProblem_ = problem;
  onProblemChange.announce();
}

// After a successful read, forgets the pairs that do not belong to `owner`. Without an owner that
// is the whole list. After a failed read nothing is forgotten.
void MacStore::load(const std::optional<std::string>& owner, Loaded done) {
  load([weak = weak_from_this(), owner, done = std::move(done)](bool loaded) {
    const auto self = weak.lock();
    if (self && loaded) {
      // The ids are gathered first because forgetting erases from `macs_`, which must not happen
      // during the walk over it.
      std::vector<Bytes> strangers;
      for (const MirrorDevicePair& pair : self->macs_) {
        if (!owner || pair.owner != owner) strangers.push_back(pair.id);
      }
      for (const Bytes& id : strangers) self->forget(id);
    }
    // The removals have been asked for at this point, but `done` does not wait for their finishes.
    if (done) done(loaded);
  });
}

// Builds the keychain step for one record; the callers run it from their own first step. The
// record is encoded up front, and a pair that cannot be encoded reports failure and returns null,
// leaving the keychain and the list untouched.
PairKeychainQueue::Work MacStore::saving(MirrorDevicePair pair, Saved done) {
  std::string json;
  try {
    json = pair.jsonText();
  } catch (const EncodingError&) {
    if (done) done(PairKeychainOutcome::failure(platform::KeychainStatus::failed));
    return nullptr;
  }
  return [weak = weak_from_this(), keychain = keychain_, pair = std::move(pair), json = std::move(json),
          done = std::move(done)]() -> PairKeychainQueue::Finish {
    PairKeychainOutcome outcome = PairKeychainOutcome::success();
    // Saved under the hex id, so the pair's later records go to the same account. A refusal is
    // reported with the keychain's own reason, or as a plain failure when it gives none.
    if (!keychain->save(bytesOf(json), hexString(pair.id))) {
      outcome =
          PairKeychainOutcome::failure(keychain->whyUnusable().value_or(platform::KeychainStatus::failed));
    }
    return [weak, pair, outcome, done] {
      const auto self = weak.lock();
      // With the store gone `done` is not called, even though the record may have been written.
      if (!self) return;
      // Listed before `done` runs, so the callback can already find the pair.
      if (outcome) self->stored(pair);
      if (done) done(outcome);
    };
  };
}

void MacStore::stored(const MirrorDevicePair& pair) {
  // Only now that the new record replaced any stale item may the id leave
  // the removed list; before, leaving it would bring that item back.
  const std::string account = hexString(pair.id);
  removed_.revive(account);

  // Dropping the listed record with this id before adding the new one keeps a changed pair from
  // appearing twice.
  std::erase_if(macs_, [&](const MirrorDevicePair& listed) { return sameID(listed, pair.id); });
  macs_.push_back(pair);
  sortMacs();
  announceMacs();
}

void MacStore::save(const MirrorDevicePair& pair, Saved done) {
  checkThread();
  queue_->perform([weak = weak_from_this(), pair, done = std::move(done)]() -> PairKeychainQueue::Work {
    const auto self = weak.lock();
    if (!self) return nullptr;
    return self->saving(pair, done);
  });
}

void MacStore::saveAsLast(const MirrorDevicePair& pair, Saved done) {
  save(pair,
       [weak = weak_from_this(), id = pair.id, done = std::move(done)](const PairKeychainOutcome& outcome) {
         const auto self = weak.lock();
         // Remembered after a successful save alone; otherwise the last id could name a pair that
         // was not stored. `done` follows, so it sees the new order.
         if (self && outcome) self->rememberLast(id);
         if (done) done(outcome);
       });
}

// The id is copied out of the view, whose bytes may be gone when the queue reaches this step.
void MacStore::forget(ByteView view) {
  checkThread();
  queue_->perform(
      [weak = weak_from_this(), id = Bytes(view.begin(), view.end())]() -> PairKeychainQueue::Work {
        const auto self = weak.lock();
        if (!self) return nullptr;
        const std::string account = hexString(id);
        // On the removed list before the keychain is touched.
        self->removed_.removalBegins(account);
        return [weak, keychain = self->keychain_, id, account]() -> PairKeychainQueue::Finish {
          const bool deleted = keychain->deleteAccount(account);
          return [weak, id, account, deleted] {
            const auto self = weak.lock();
            if (!self) return;
            // When the deletion fails the id stays on the removed list, which hides the item from
            // later reads and lets retryRemovals try again. The pair leaves the list and loses its
            // settings either way.
            if (deleted) {
              self->removed_.removalEnded(account);
            } else {
              logger().debug("A forgotten computer's keychain item stays until a later start deletes it");
            }
            self->removeSettings(account);
            std::erase_if(self->macs_, [&](const MirrorDevicePair& listed) { return sameID(listed, id); });
            self->announceMacs();
            // Cleared after the announcement; lastMac() already gives none during it, as the pair
            // has left the list.
            if (self->lastID_ == id) {
              self->setLastID(std::nullopt);
              self->defaults_->remove(self->lastKey_);
            }
          };
        };
      });
}

// The id is set before sorting because ordersBefore reads it. It need not be listed: lastMac()
// then gives none.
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

// The pair is looked up at its turn in the queue, not at the call, so the copy carries what
// earlier finishes changed, such as a new form. Saving a copy taken at the call could undo that.
void MacStore::setAddresses(ByteView view, const MirrorMacAddresses& addresses) {
  checkThread();
  queue_->perform([weak = weak_from_this(), id = Bytes(view.begin(), view.end()),
                   addresses]() -> PairKeychainQueue::Work {
    const auto self = weak.lock();
    if (!self) return nullptr;
    const auto found = std::find_if(self->macs_.begin(), self->macs_.end(),
                                    [&](const MirrorDevicePair& pair) { return sameID(pair, id); });
    // An unknown pair is not created, and equal addresses cost no keychain write.
    if (found == self->macs_.end() || found->addresses == addresses) return nullptr;
    MirrorDevicePair copy = *found;
    copy.addresses = addresses;
    // Saved without a callback: if the write fails, the list keeps the old addresses and the
    // caller is not told.
    return self->saving(std::move(copy), {});
  });
}

void MacStore::setForm(ByteView view, MirrorMacForm form) {
  checkThread();
  queue_->perform(
      [weak = weak_from_this(), id = Bytes(view.begin(), view.end()), form]() -> PairKeychainQueue::Work {
        const auto self = weak.lock();
        if (!self) return nullptr;
        const auto found = std::find_if(self->macs_.begin(), self->macs_.end(),
                                        [&](const MirrorDevicePair& pair) { return sameID(pair, id); });
        // As in setAddresses, an unknown pair or an unchanged form ends here without a write.
        if (found == self->macs_.end() || found->form == form) return nullptr;
        MirrorDevicePair copy = *found;
        copy.form = form;
        return self->saving(std::move(copy), {});
      });
}

// The last used pair comes first, the others by name: with "Zeta" last used, the order is "Zeta",
// "Mac 2", "Mac 10". When both or neither are the last one, the name decides, which keeps the
// order consistent for sorting.
bool MacStore::ordersBefore(const MirrorDevicePair& a, const MirrorDevicePair& b) const {
  if (lastID_) {
    const bool aIsLast = sameID(a, *lastID_);
    const bool bIsLast = sameID(b, *lastID_);
    if (aIsLast != bIsLast) return aIsLast;
  }
  return nameOrder_.before(a.addresses.name, b.addresses.name);
}

// Changes memory and tells the owner, but does not touch the defaults; rememberLast and forget
// store or remove the key themselves.
void MacStore::setLastID(std::optional<Bytes> id) {
  if (id == lastID_) return;
  lastID_ = std::move(id);
  if (callbacks_.onLastIDChange) callbacks_.onLastIDChange();
}

void MacStore::setMacs(std::vector<MirrorDevicePair> macs) {
  // An unchanged list causes no announcement. Code that edits `macs_` in place must call
  // announceMacs itself.
  if (macs == macs_) return;
  macs_ = std::move(macs);
  announceMacs();
}

// Must run after a change to `macs_` or `lastID_` that affects the order. Being stable, it leaves
// pairs with equal names in their existing order, so a newly saved one comes after its namesakes
// unless it is the last used.
void MacStore::sortMacs() {
  std::stable_sort(macs_.begin(), macs_.end(), [this](const MirrorDevicePair& a, const MirrorDevicePair& b) {
    return ordersBefore(a, b);
  });
}

void MacStore::announceMacs() {
  if (callbacks_.onMacsChange) callbacks_.onMacsChange();
}

}  // namespace velmoria
