/*
 * Runs a private pulseaudio in a temporary folder for tests, and moves this process's own clients
 * to a separate private home. start() prepares both folders, builds the object and calls launch(),
 * which polls until the server's socket exists or time runs out. stop() ends only the process, so
 * restart() can launch again on the same folder and socket path; the destructor stops the server
 * and then removes the folder. run() gives shell commands the same server and home.
 */
#include "VelmoriaPlatform/TestSupport/PulseServer.h"

#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace velmoria::testsupport {

namespace {

bool isSocket(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Returns at most the last 600 bytes; a log that cannot be opened gives an empty string.
std::string logTail(const std::string& path) {
  std::ifstream log(path);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A quote inside single quotes must close them, be escaped and reopen them: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The private home of this process's own libpulse clients; removed at exit.
class ClientHome {
 public:
  ClientHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmoria-pulse-client-XXXXXX").string();
    // mkdtemp fills in the X's in place. On failure folder_ stays empty, so the environment is
    // left alone and the destructor removes nothing.
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::permissions(folder_ + "/run", std::filesystem::perms::owner_all);
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
  }
  ~ClientHome() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

}  // namespace

void PulseServer::isolateClients() {
  // A function-local static is built on the first call only and destroyed at normal process exit.
  static ClientHome clientHome;
}

std::unique_ptr<PulseServer> PulseServer::start(std::string* whyNot) {
  isolateClients();
  if (!onPath("pulseaudio")) {
    if (whyNot) *whyNot = "pulseaudio is not installed";
    return nullptr;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "velmoria-pulse-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    if (whyNot) *whyNot = "cannot make a temporary folder";
    return nullptr;
  }
  const std::string folder = pattern;
  const std::string runtime = folder + "/run";
  std::filesystem::create_directories(folder + "/home");
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // From here the object owns the folder, so a failed launch() also removes it, through the
  // destructor.
  std::unique_ptr<PulseServer> server(new PulseServer(folder, folder + "/pulse"));
  if (!server->launch(whyNot)) return nullptr;
  return server;
}

bool PulseServer::launch(std::string* whyNot) {
  const std::string home = folder_ + "/home";
  // The socket of an earlier run would look like a live server.
  std::error_code ignored;
  std::filesystem::remove(socketPath_, ignored);
  // "env" execs the server in place, so the child's pid is the server's.
  // Off the session bus: servers of parallel tests would fight over the
  // one bus name pulseaudio takes there.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{
          "env", "-u", "DBUS_SESSION_BUS_ADDRESS", "HOME=" + home, "XDG_RUNTIME_DIR=" + folder_ + "/run",
          "XDG_CONFIG_HOME=" + home + "/.config", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
          "--use-pid-file=no", "--log-target=stderr", "-L", "module-null-sink sink_name=test_null", "-L",
          "module-native-protocol-unix socket=" + socketPath_ + " auth-anonymous=1"},
      -1, folder_ + "/pulse.log");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!isSocket(socketPath_)) {
    // An exited child ends the wait at once instead of using up the 15 s.
    if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
      if (whyNot) *whyNot = "pulseaudio did not come up: " + logTail(folder_ + "/pulse.log");
      process_->stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool PulseServer::restart() {
  stop();
  return launch(nullptr);
}

PulseServer::~PulseServer() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void PulseServer::stop() {
  if (process_) process_->stop();
}

int PulseServer::run(const std::string& command) const {
  // Exported rather than put before the command, so that every part of a list or pipeline sees
  // them.
  const std::string line = "export PULSE_SERVER=" + shellQuoted(server()) +
                           " HOME=" + shellQuoted(folder_ + "/home") +
                           " XDG_RUNTIME_DIR=" + shellQuoted(folder_ + "/run") + "; " + command;
  return std::system(line.c_str());
}

}  // namespace velmoria::testsupport
