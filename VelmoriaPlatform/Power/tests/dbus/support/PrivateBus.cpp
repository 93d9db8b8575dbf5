/*
 * Runs a dbus-daemon for one test, with its configuration, log and socket in a fresh temporary
 * folder. The constructor forks the daemon and blocks until the printed address comes back through
 * a pipe, so a constructed object already has a bus to connect to. The destructor stops the daemon
 * before it removes the folder.
 */
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmoria::platform::testing {
namespace {

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Reads the first line the daemon prints, waiting at most 10 s.
std::string readLine(int fd) {
  std::string line;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 10000) <= 0) throw std::runtime_error("dbus-daemon printed no address");
    char c = 0;
    const ssize_t count = ::read(fd, &c, 1);
    // A count of 0 is end of file: the last write end closed because the child exited, for
    // instance after a failed execvp.
    if (count <= 0) throw std::runtime_error("dbus-daemon ended before printing its address");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

std::string PrivateBus::skipReason() {
  if (!onPath("dbus-daemon")) return "dbus-daemon is not installed: no private bus for the D-Bus tests";
  return {};
}

PrivateBus::PrivateBus() {
  char pattern[] = "/tmp/velmoria-bus-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder for the bus");
  folder_ = pattern;
  // No <servicedir>: nothing is started on demand.
  std::ofstream(folder_ + "/bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
         "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:path="
      << folder_
      << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
         "<allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
  int pipe[2];
  // Both ends close on exec. The child clears that flag on the write end alone, so the daemon
  // inherits just the descriptor it is told to print to.
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const std::vector<std::string> argv = {"dbus-daemon", "--config-file=" + folder_ + "/bus.conf", "--nofork",
                                         "--nopidfile", "--print-address=" + std::to_string(pipe[1])};
  // The pointers lead into the strings of argv, which must stay unchanged until execvp. All of it
  // is built before the fork, since a child forked from a process with several threads should not
  // allocate.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string log = folder_ + "/bus.log";
  const pid_t parent = ::getpid();
  daemon_ = ::fork();
  if (daemon_ < 0) throw std::runtime_error("fork failed");
  if (daemon_ == 0) {
    // A test that crashes must not leave its bus running.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The kernel sends the death signal only for a parent that dies after prctl. If it died
    // before, the child has a new parent by now and must end by itself.
    if (::getppid() != parent) _exit(1);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output >= 0) {
      ::dup2(output, STDOUT_FILENO);
      ::dup2(output, STDERR_FILENO);
    }
    ::fcntl(pipe[1], F_SETFD, 0);
    ::execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the unflushed streams
    // copied from the test process.
    _exit(127);
  }
  ::close(pipe[1]);
  // An object whose constructor throws gets no destructor call, so the daemon has to be stopped
  // here.
  try {
    address_ = readLine(pipe[0]);
  } catch (...) {
    ::close(pipe[0]);
    stop();
    throw;
  }
  ::close(pipe[0]);
}

PrivateBus::~PrivateBus() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void PrivateBus::stop() {
  // Nothing was started, or it was reaped already. The check also keeps -1 away from kill, which
  // would take it as every process it may signal.
  if (daemon_ <= 0) return;
  ::kill(daemon_, SIGTERM);
  // 100 checks, 20 ms apart, give the daemon about 2 s to end on SIGTERM before SIGKILL follows.
  for (int i = 0; i < 100; ++i) {
    // 0 means still running. The process id means ended and reaped, and an error is taken as gone
    // too.
    if (::waitpid(daemon_, nullptr, WNOHANG) != 0) {
      daemon_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(daemon_, SIGKILL);
  ::waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
}

std::string PrivateBus::deadAddress() const {
  return "unix:path=" + folder_ + "/nobody-listens";
}

}  // namespace velmoria::platform::testing
