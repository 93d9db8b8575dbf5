/*
 * Keeps the paired devices in memory in step with the keychain store, and reads and writes two
 * user defaults. A store operation is a chain of up to three steps handed to the keychain queue: a
 * first step on the main thread when its turn comes, the blocking store work on the keychain
 * queue, and a finish back on the main thread that updates the list and calls the completion. A
 * null from one step ends the chain there. The steps hold the list weakly, so a queued operation
 * does not keep it alive, and once it is gone its completions are not called.
 */
#include "VelmoriaMirrorHost/Pairs/MacPairs.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "VelmoriaMirror/Pairing/MirrorPairCrypto.h"
#include "VelmoriaMirrorHost/Pairs/PairsLog.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"

namespace velmoria {

std::shared_ptr<MacPairs> MacPairs::create(MacPairStore store, std::shared_ptr<PairKeychainQueue> keychain,
                                           std::shared_ptr<platform::Defaults> defaults,
                                           const std::string& prefix, std::vector<MacPairRecord> records,
                                           Clock now) {
  return std::shared_ptr<MacPairs>(new MacPairs(std::move(store), std::move(keychain), std::move(defaults),
                                                prefix, std::move(records), std::move(now)));
}

MacPairs::MacPairs(MacPairStore store, std::shared_ptr<PairKeychainQueue> keychain,
                   std::shared_ptr<platform::Defaults> defaults, const std::string& prefix,
                   std::vector<MacPairRecord> records, Clock now)
    : records_(std::move(records)),
      store_(std::move(store)),
      keychain_(std::move(keychain)),
      defaults_(std::move(defaults)),
      macIDKey_(prefix + "macID"),
      pairPortKey_(prefix + "pairPort"),
      now_(std::move(now)) {}

void MacPairs::checkThread() const {
  // The attribute is needed because assert compiles to nothing under NDEBUG, leaving the variable
  // unused. With no current main queue the check passes.
  [[maybe_unused]] const std::shared_ptr<platform::MainQueue> main = platform::MainQueue::current();
  assert(main == nullptr || main->isMainThread());
}

Bytes MacPairs::macID() {
  checkThread();
  if (std::optional<Bytes> stored = defaults_->bytesValue(macIDKey_); stored && stored->size() == macIDSize) {
    return *stored;
  }
  // If this throws, the defaults stay untouched. Storing before returning makes the next call give
  // the same bytes.
  Bytes fresh = MirrorPairCrypto::randomBytes(macIDSize);
  defaults_->set(macIDKey_, fresh);
  return fresh;
}

std::uint16_t MacPairs::pairPort() const {
  checkThread();
  const std::int64_t port = defaults_->integerValue(pairPortKey_).value_or(0);
  // Clamped before the cast, which would otherwise wrap: a stored 70000 becomes 65535 instead of
  // 4464, and -5 becomes 0.
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(port, 0, 65535));
}

void MacPairs::setPairPort(std::uint16_t port) {
  checkThread();
  defaults_->set(pairPortKey_, static_cast<std::int64_t>(port));
}

void MacPairs::setRecords(std::vector<MacPairRecord> records) {
  // Compares every field of every record, and the order too. Callers therefore edit a copy and
  // pass it in; editing records_ directly would leave nothing to compare and no announcement.
  if (records == records_) return;
  records_ = std::move(records);
  onRecordsChange.announce();
}

void MacPairs::setProblem(std::optional<platform::KeychainStatus>& field,
                          std::optional<platform::KeychainStatus> value) {
  // The field is either loadProblem_ or saveProblem_. Both announce through the same registrar, so
  // a subscriber has to look at both.
  if (field == value) return;
  field = value;
  onProblemChange.announce();
}

void MacPairs::load(Done done) {
  checkThread();
  // A read already asked for answers this one too: a keyring that asks to
  // be unlocked asks once.
  loadWaiters_.push_back(std::move(done));
  // Only the first waiter starts a read. An empty completion is queued too, because the count is
  // what marks a read as under way.
  if (loadWaiters_.size() > 1) return;
  keychain_->perform([weak = weak_from_this()]() -> PairKeychainQueue::Work {
    const auto self = weak.lock();
    if (!self) return nullptr;
    // Tested when the operation's turn comes, so a load after a successful one answers true
    // without touching the keychain.
    if (self->isLoaded_) {
      self->loadEnded(true);
      return nullptr;
    }
    // The work runs off the main thread, so it uses its own copy of the store and only passes the
    // weak pointer along without locking it.
    return [weak, store = self->store_]() -> PairKeychainQueue::Finish {
      Result<std::vector<MacPairRecord>, platform::KeychainStatus> loaded =
          Result<std::vector<MacPairRecord>, platform::KeychainStatus>::failure(
              platform::KeychainStatus::failed);
      try {
        loaded = decltype(loaded)::success(store.load());
      } catch (const platform::KeychainError& error) {
        // The caller may try again later.
        pairsLog().info(std::string("The paired devices could not be read: ") + error.what());
        loaded = decltype(loaded)::failure(error.status());
      }
      return [weak, loaded = std::move(loaded)]() mutable {
        const auto self = weak.lock();
        if (!self) return;
        if (!loaded) {
          // Set before the waiters are told, so a completion can read loadProblem() for the
          // reason. isLoaded_ stays false, which lets a later load() read again.
          self->setProblem(self->loadProblem_, loaded.error());
          self->loadEnded(false);
          return;
        }
        // Replaces the whole list with what the store holds. Subscribers to onRecordsChange still
        // see isLoaded() false here; those of onLoadedChange see the new records, the flag and the
        // cleared problem together.
        self->setRecords(std::move(loaded).value());
        self->isLoaded_ = true;
        self->setProblem(self->loadProblem_, std::nullopt);
        self->onLoadedChange.announce();
        self->loadEnded(true);
      };
    };
  });
}

void MacPairs::loadEnded(bool loaded) {
  // The waiters are moved out first, so a completion that calls load() again finds an empty list
  // and starts a new operation, and does not alter the vector being walked.
  const std::vector<Done> waiters = std::exchange(loadWaiters_, {});
  for (const Done& done : waiters) {
    if (done) done(loaded);
  }
}

PairKeychainQueue::Work MacPairs::saving(MacPairRecord record,
                                         std::function<void(MacPairs&, const PairKeychainOutcome&)> stored) {
  return [weak = weak_from_this(), store = store_, record = std::move(record),
          stored = std::move(stored)]() mutable -> PairKeychainQueue::Finish {
    PairKeychainOutcome outcome = PairKeychainOutcome::success();
    // The save goes ahead even if the list has been destroyed meanwhile; only the report is
    // dropped. A refusal for which the keychain names no cause is reported as failed.
    if (!store.save(record)) {
      outcome = PairKeychainOutcome::failure(
          store.keychain()->whyUnusable().value_or(platform::KeychainStatus::failed));
    }
    return [weak, stored = std::move(stored), outcome] {
      if (const auto self = weak.lock()) stored(*self, outcome);
    };
  };
}

void MacPairs::add(const MirrorPairedDevice& device, std::optional<std::string> owner, Done done) {
  checkThread();
  keychain_->perform([weak = weak_from_this(), device, owner = std::move(owner),
                      done = std::move(done)]() -> PairKeychainQueue::Work {
    const auto self = weak.lock();
    if (!self) return nullptr;
    // The date is taken when the operation's turn comes, not when add() was called.
    MacPairRecord record = MacPairRecord::make(device.id, device.key, device.kind, self->now_(), owner);
    record.form = device.form;
    record.name = device.name;
    return self->saving(record, [record, done](MacPairs& pairs, const PairKeychainOutcome& outcome) {
      // A success clears the earlier problem. Changes made through update() do not touch
      // saveProblem_, even when they fail.
      pairs.setProblem(pairs.saveProblem_,
                       outcome ? std::nullopt : std::optional<platform::KeychainStatus>(outcome.error()));
      if (!outcome) {
        if (done) done(false);
        return;
      }
      std::vector<MacPairRecord> records = pairs.records_;
      // With A, B and C listed, adding A again gives B, C, A.
      std::erase_if(records, [&](const MacPairRecord& listed) { return listed.id == record.id; });
      records.push_back(record);
      pairs.setRecords(std::move(records));
      if (done) done(true);
    });
  });
}

void MacPairs::update(ByteView view, Change change, Done done) {
  checkThread();
  // The id is copied because the view may no longer be valid when the operation runs.
  keychain_->perform([weak = weak_from_this(), id = Bytes(view.begin(), view.end()),
                      change = std::move(change), done = std::move(done)]() -> PairKeychainQueue::Work {
    const auto self = weak.lock();
    if (!self) return nullptr;
    const auto found = std::find_if(self->records_.begin(), self->records_.end(),
                                    [&](const MacPairRecord& record) { return record.id == id; });
    if (found == self->records_.end()) {
      if (done) done(false);
      return nullptr;
    }
    // The change is made on a copy, so the list keeps the old values if the store refuses.
    MacPairRecord copy = *found;
    if (!change(copy)) {
      if (done) done(true);  // already so
      return nullptr;
    }
    return self->saving(copy, [copy, done](MacPairs& pairs, const PairKeychainOutcome& outcome) {
      if (!outcome) {
        if (done) done(false);
        return;
      }
      // In place: the operations before this one have all finished, and
      // none since, so the record is where it was.
      std::vector<MacPairRecord> records = pairs.records_;
      for (MacPairRecord& record : records) {
        if (record.id == copy.id) record = copy;
      }
      pairs.setRecords(std::move(records));
      if (done) done(true);
    });
  });
}

void MacPairs::setForm(MirrorMacForm form, ByteView id, Done done) {
  update(
      id,
      [form](MacPairRecord& record) {
        // An absent form equals no form, so the first one set is always written.
        if (record.form == form) return false;
        record.form = form;
        return true;
      },
      std::move(done));
}

void MacPairs::setName(const std::string& name, ByteView id, Done done) {
  update(
      id,
      [name](MacPairRecord& record) {
        if (record.name == name) return false;
        record.name = name;
        return true;
      },
      std::move(done));
}

void MacPairs::remove(ByteView view) {
  checkThread();
  keychain_->perform(
      [weak = weak_from_this(), id = Bytes(view.begin(), view.end())]() -> PairKeychainQueue::Work {
        const auto self = weak.lock();
        if (!self) return nullptr;
        // The record leaves the list at once, whatever the keychain answers.
        std::vector<MacPairRecord> records = self->records_;
        std::erase_if(records, [&](const MacPairRecord& record) { return record.id == id; });
        self->setRecords(std::move(records));
        // Holds its own store and id and no pointer to the list, so once this step is reached the
        // deletion no longer depends on the list being alive. There is no finish, because nobody
        // waits for the outcome.
        return [store = self->store_, id]() mutable -> PairKeychainQueue::Finish {
          store.deletePair(id);
          return nullptr;
        };
      });
}

}  // namespace velmoria
