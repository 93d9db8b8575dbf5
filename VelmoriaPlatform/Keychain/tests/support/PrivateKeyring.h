#pragma once

// A desktop keyring of a test's own, and locking and unlocking a login
// keyring the way a person's desktop does, without a prompt.
//
// How a locked keyring is made here (found by trying gnome-keyring-daemon
// 42 on a private bus):
// - `gnome-keyring-daemon --foreground --unlock --components=secrets`
//   creates the login keyring from the password on its standard input and
//   unlocks it;
// - the Secret Service's Lock call on /org/freedesktop/secrets/collection/login
//   locks it again without asking anyone;
// - unlocking through the Secret Service asks through a prompt, and a bus
//   with no prompter on it (no org.gnome.keyring.SystemPrompter, no service
//   activation) cannot show one: the question ends at once as dismissed
//   and the keyring stays locked. That is what a user who cancels the
//   unlock prompt leaves behind;
// - a second `gnome-keyring-daemon --unlock` does not unlock a running
//   daemon's locked keyring; its own interface
//   org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface.
//   UnlockWithMasterPassword does, given the password over a "plain"
//   session opened on the same connection (what a keyring manager does
//   when the user types the password there).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"

namespace velmoria::platform::testing {

// Locks the login keyring of the Secret Service on the bus at `busAddress`.
// False, with the reason, when it cannot.
bool lockLoginKeyring(const std::string& busAddress, std::string* whyNot);
// The login keyring on the bus at `busAddress` and the password it was made
// with.
struct LoginKeyring {
  std::string busAddress;
  std::string password;
};
// Unlocks it with its password, as a keyring manager does; no prompt.
bool unlockLoginKeyring(const LoginKeyring& keyring, std::string* whyNot);

// A private session bus without service activation, in a folder of its own,
// and (unless asked for none) gnome-keyring-daemon's Secret Service on it
// with a login keyring made with a throwaway password. Nothing else runs on
// the bus: no prompter. Everything is ended by process id, and the folder
// removed, when the object goes.
class PrivateKeyring {
 public:
  // An unlocked login keyring (a test locks it once it has put in what it
  // needs), or a bus where no Secret Service answers at all.
  enum class Kind { keyring, noSecretService };

  static constexpr const char* password = "velmoria-private-keyring";

  // None, with the reason, when dbus-daemon or gnome-keyring-daemon is
  // missing or does not come up.
  static std::unique_ptr<PrivateKeyring> start(Kind kind, std::string* whyNot);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  const std::string& busAddress() const { return busAddress_; }
  // Points this process's session bus (DBUS_SESSION_BUS_ADDRESS) and
  // runtime folder at this keyring. Call before anything here talks to the
  // session bus.
  void useForThisProcess() const;

  bool lock(std::string* whyNot) const { return lockLoginKeyring(busAddress_, whyNot); }
  bool unlock(std::string* whyNot) const {
    return unlockLoginKeyring({.busAddress = busAddress_, .password = password}, whyNot);
  }

 private:
  PrivateKeyring() = default;
  bool startBus(std::string* whyNot);
  bool startDaemon(std::string* whyNot);

  std::filesystem::path folder_;
  std::string busAddress_;
  // The bus first: it goes last.
  std::vector<std::unique_ptr<testsupport::ChildProcess>> processes_;
};

}  // namespace velmoria::platform::testing
