#pragma once

#include <functional>

// GLib's cancellable, kept out of this header. The reserved name is GLib's
// own struct tag, declared here to match it.
struct _GCancellable;  // NOLINT(bugprone-reserved-identifier): GLib's name

namespace velmoria::platform {

// What the Keychain calls of one owner share: where they report that the
// desktop's keyring is asking the user something (to unlock a keyring, or to
// make one to keep secrets in), and how that owner calls them off.
//
// The calls run on the owner's keychain thread and report there; cancel()
// may come from any thread.
class KeychainPrompts {
 public:
  // `asking` is told true when the keyring starts asking and false once the
  // question is over: answered, dismissed, withdrawn, or never shown because
  // nothing on the desktop can show it. It runs on the calling thread and
  // must only hand the value on.
  explicit KeychainPrompts(std::function<void(bool asking)> asking);
  ~KeychainPrompts();
  KeychainPrompts(const KeychainPrompts&) = delete;
  KeychainPrompts& operator=(const KeychainPrompts&) = delete;

  // Ends the calls under way (a question the keyring asks is withdrawn) and
  // makes every later call fail at once with status failed.
  void cancel();
  bool isCancelled() const;

  // For Keychain.
  _GCancellable* cancellable() const { return cancellable_; }
  void tell(bool asking) const;

 private:
  std::function<void(bool asking)> asking_;
  _GCancellable* cancellable_;
};

}  // namespace velmoria::platform
