#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"

namespace velmoria::testsupport {

// A private PulseAudio server for one test fixture: one null sink named
// "test_null" and an anonymous unix socket in a temporary folder, with its
// own HOME and XDG_RUNTIME_DIR so that nothing is written to the user's.
// Ended by its process id when the object goes away.
class PulseServer {
 public:
  // Starts the server, or returns none with the reason in `whyNot` when
  // pulseaudio is missing or does not come up (the caller then skips).
  // Calls isolateClients() first.
  static std::unique_ptr<PulseServer> start(std::string* whyNot);

  // Points this process's HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at a
  // private folder (once per process, removed at exit): libpulse clients
  // write a settings folder into the home of whoever connects. Tests that
  // connect without a server of theirs call it too.
  static void isolateClients();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // How long a test's client waits for an answer: one private server per
  // test answers slowly while a sanitizer run loads every core.
  static constexpr std::chrono::milliseconds callTimeout{10000};

  // "unix:<folder>/pulse", for libpulse's server argument or PULSE_SERVER.
  std::string server() const { return "unix:" + socketPath_; }
  const std::string& socketPath() const { return socketPath_; }
  pid_t pid() const { return process_->pid(); }

  // Ends the server now (a test of a server that went away).
  void stop();

  // Starts it again on the same socket after stop(); false when it does not
  // come up.
  bool restart();

  // Runs `command` (a shell command line) with PULSE_SERVER set to this
  // server, e.g. "pactl set-sink-volume test_null 30%". Returns the exit
  // status.
  int run(const std::string& command) const;

 private:
  PulseServer(std::string folder, std::string socketPath)
      : folder_(std::move(folder)), socketPath_(std::move(socketPath)) {}

  // Starts the process and waits for its socket.
  bool launch(std::string* whyNot);

  std::unique_ptr<ChildProcess> process_;
  std::string folder_;
  std::string socketPath_;
};

}  // namespace velmoria::testsupport
