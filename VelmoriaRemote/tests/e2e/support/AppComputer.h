#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaRemote/tests/e2e/support/AppNamespace.h"
#include "VelmoriaRemote/tests/e2e/support/CommandRun.h"

namespace velmoria::apptest {

// One "computer" of an end-to-end run, as a user would have it: its own
// screen (a private X server), its own home and XDG folders, its own session
// bus with an unlocked keyring on it. Every program of the computer runs in
// the test's network namespace with exactly this environment, none of the
// test's own. Everything it started is ended by process id, newest first,
// and its folders are removed when the object goes.
class AppComputer {
 public:
  static constexpr int screenWidth = 1280;
  static constexpr int screenHeight = 800;

  // `name` labels the computer's logs under `artefacts`. Returns none with
  // the reason in `whyNot` when a service does not come up.
  static std::unique_ptr<AppComputer> start(const AppNamespace& ns, std::string name,
                                            std::filesystem::path artefacts, std::string* whyNot);
  ~AppComputer();
  AppComputer(const AppComputer&) = delete;
  AppComputer& operator=(const AppComputer&) = delete;

  const std::string& name() const { return name_; }
  const std::string& display() const { return display_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The address of the computer's session bus.
  const std::string& busAddress() const { return busAddress_; }

  // Locks the computer's login keyring, as its screen locker or the
  // keyring's own timeout would; unlocks it as the user does in a keyring
  // manager, with its password (no prompt: nothing here could show one).
  bool lockKeyring(std::string* whyNot) const;
  bool unlockKeyring(std::string* whyNot) const;

  // Starts the desktop's keyring prompter, as a desktop starts it when its
  // keyring first asks something: from then on the keyring's questions
  // (unlocking it, say) show as a dialog on the computer's screen for the
  // person there to answer. False, with the reason, when it cannot.
  bool addKeyringPrompter(std::string* whyNot);
  // Ends the computer's keyring, as when it was stopped or crashed: from
  // then on no Secret Service answers on its bus.
  void stopKeyring();

  // Gives the computer a system bus of its own, for programs started from
  // now on (where the test puts a stand-in logind, say). Allows everything.
  bool addSystemBus(std::string* whyNot);
  // Its address; empty until added.
  const std::string& systemBusAddress() const { return systemBusAddress_; }

  // A local stream socket made in the computer's network namespace.
  int localSocket() const { return ns_.localSocket(); }
  // `argv` wrapped to run in the namespace with this computer's environment.
  std::vector<std::string> command(const std::vector<std::string>& argv) const;
  // Runs `argv` on this computer to its end.
  CommandResult run(const std::vector<std::string>& argv, const std::string& input = {}) const;
  // Starts `argv` on this computer; its output goes to the artefacts as
  // "<computer>-<log>.log". The caller owns the process. `keepFd`, when not
  // -1, stays open in it.
  std::unique_ptr<testsupport::ChildProcess> launch(const std::vector<std::string>& argv,
                                                    const std::string& log, int keepFd = -1) const;

 private:
  AppComputer(const AppNamespace& ns, std::string name, std::filesystem::path artefacts)
      : ns_(ns), name_(std::move(name)), artefacts_(std::move(artefacts)) {}
  bool startScreen(std::string* whyNot);
  bool startSessionBus(std::string* whyNot);
  bool startKeyring(std::string* whyNot);
  bool busHasName(const std::string& name) const;

  const AppNamespace& ns_;
  std::string name_;
  std::filesystem::path artefacts_;
  std::filesystem::path folder_;
  std::filesystem::path home_;
  std::vector<std::string> environment_;
  std::string display_;
  std::string busAddress_;
  std::string systemBusAddress_;
  // The X server first: it goes last.
  std::vector<std::unique_ptr<testsupport::ChildProcess>> services_;
  // The keyring daemon, one of the services.
  testsupport::ChildProcess* keyring_ = nullptr;
};

}  // namespace velmoria::apptest
