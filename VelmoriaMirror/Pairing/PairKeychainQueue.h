#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "VelmoriaPlatform/Keychain/KeychainError.h"
#include "VelmoriaPlatform/Keychain/KeychainPrompts.h"
#include "VelmoriaPlatform/Support/Observation.h"
#include "VelmoriaPlatform/Support/Result.h"

namespace velmoria::platform {
class DispatchQueue;
class MainQueue;
}  // namespace velmoria::platform

namespace velmoria {

// How a store's save or deletion ended: done, or what stood in its way.
using PairKeychainOutcome = Result<void, platform::KeychainStatus>;

// Where the pair stores' keychain work runs: one serial queue,
// "mirror.keychain", off the main thread, so that a keyring that asks the
// user to unlock it, or a Secret Service slow to answer, never holds up the
// windows. One per process, shared by the host's and the viewer's stores.
//
// A store hands in operations. Each one starts on the main thread once
// every operation handed in before it has finished, does its keychain and
// file work on the keychain queue, and finishes on the main thread. So the
// steps of one operation, and the operations of every store, keep the order
// in which they were asked for, as if each had run at once; an operation
// starts from the state the ones before it left.
//
// Main thread only, but for prompts(), which the keychain calls report to.
// Releasing the queue calls off the keychain call under way (a question the
// keyring asks is withdrawn), waits for it and drops the operations not yet
// run, with their completions.
class PairKeychainQueue : public std::enable_shared_from_this<PairKeychainQueue> {
 public:
  // What finishes an operation on the main thread; empty: nothing.
  using Finish = std::function<void()>;
  // An operation's keychain and file work, on the keychain queue; it must
  // not throw, and hands its results to the Finish it returns.
  using Work = std::function<Finish()>;
  // An operation's start on the main thread: its work, or none when it has
  // nothing to do on the keychain (it is then over).
  using Start = std::function<Work()>;

  static std::shared_ptr<PairKeychainQueue> create(std::shared_ptr<platform::MainQueue> main);
  ~PairKeychainQueue();
  PairKeychainQueue(const PairKeychainQueue&) = delete;
  PairKeychainQueue& operator=(const PairKeychainQueue&) = delete;

  // Hands in an operation; it may start before this returns.
  void perform(Start start);

  // The keyring is asking the user something (to unlock it) for a call of
  // this queue. Announced on each change.
  bool isAsking() const { return asking_; }
  const ObservationRegistrar onAskingChange;

  // What the keychains whose calls run here report to (PairKeychain).
  const std::shared_ptr<platform::KeychainPrompts>& prompts() const { return prompts_; }

 private:
  explicit PairKeychainQueue(std::shared_ptr<platform::MainQueue> main);
  void startNext();
  void finished(const Finish& finish);
  void setAsking(bool asking);

  const std::shared_ptr<platform::MainQueue> main_;
  std::shared_ptr<platform::DispatchQueue> queue_;
  std::shared_ptr<platform::KeychainPrompts> prompts_;
  std::deque<Start> waiting_;
  // An operation is starting, working or finishing: the next one waits.
  bool busy_ = false;
  bool asking_ = false;
};

}  // namespace velmoria
