#include "VelmoriaPlatform/Desktop/DetachedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "VelmoriaPlatform/Desktop/DesktopLog.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"

extern char** environ;

namespace velmoria::platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file to execute for `program`, found before forking: looking it up
// in the child would not be safe there.
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (isExecutableFile(program)) return program;
    throw LaunchError(program + " is not an executable file", errno != 0 ? errno : EACCES);
  }
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::string candidate = folder;
    candidate += '/';
    candidate += program;
    if (isExecutableFile(candidate)) return candidate;
  }
  throw LaunchError(program + " is not on PATH", ENOENT);
}

// A descriptor that becomes readable once this process has ended; -1 when
// the kernel has no process descriptors (before Linux 5.3).
int descriptorOfThisProcess() {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, ::getpid(), 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  desktopLog().debug("No process descriptor: the relaunch waits by polling");
  return -1;
}

// Closes every descriptor from 3 up except `keep`.
void closeAllBut(int keep) {
  if (keep < 3) {
    if (::close_range(3, ~0U, 0) == 0) return;
  } else if ((keep == 3 || ::close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0) &&
             ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0) {
    return;
  }
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd)
    if (fd != keep) ::close(fd);
}

struct Launch {
  std::string path;
  std::vector<char*> argv;
  int input = -1;        // /dev/null
  int report = -1;       // write end: errno of a failed exec
  int waitFor = -1;      // this process's descriptor, or -1
  pid_t waitForPid = 0;  // polled when there is no descriptor
  bool afterExit = false;
};

// In the detached grandchild: only async-signal-safe calls from here on.
[[noreturn]] void runDetached(const Launch& launch) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
  ::dup2(launch.input, STDIN_FILENO);
  closeAllBut(launch.afterExit ? launch.waitFor : launch.report);
  if (launch.afterExit) {
    if (launch.waitFor >= 0) {
      pollfd ended{launch.waitFor, POLLIN, 0};
      while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
      }
      ::close(launch.waitFor);
    } else {
      const timespec pause{0, 50'000'000};
      while (::kill(launch.waitForPid, 0) == 0) ::nanosleep(&pause, nullptr);
    }
  }
  ::execve(launch.path.c_str(), launch.argv.data(), environ);
  const int error = errno;
  if (launch.report >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(launch.report, &error, sizeof error);
  }
  _exit(127);
}

void spawn(const std::vector<std::string>& argv, bool afterExit) {
  if (argv.empty()) throw std::invalid_argument("nothing to start");
  Launch launch;
  launch.path = resolve(argv[0]);
  for (const std::string& argument : argv) launch.argv.push_back(const_cast<char*>(argument.c_str()));
  launch.argv.push_back(nullptr);
  launch.afterExit = afterExit;

  launch.input = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (launch.input < 0) throw LaunchError("cannot open /dev/null", errno);
  int report[2] = {-1, -1};
  if (afterExit) {
    launch.waitFor = descriptorOfThisProcess();
    launch.waitForPid = ::getpid();
  } else if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(launch.input);
    throw LaunchError("cannot make a pipe", error);
  }
  launch.report = report[1];

  const pid_t child = ::fork();
  if (child == 0) {
    // The intermediate child: a session of its own, then the grandchild,
    // which the init process adopts once this one exits.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) runDetached(launch);
    _exit(grandchild < 0 ? 1 : 0);
  }
  const int forkError = errno;
  ::close(launch.input);
  if (launch.waitFor >= 0) ::close(launch.waitFor);
  if (report[1] >= 0) ::close(report[1]);
  if (child < 0) {
    if (report[0] >= 0) ::close(report[0]);
    throw LaunchError("cannot fork", forkError);
  }
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = ::waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // ECHILD: the application reaps its children itself; the report tells.
  const bool intermediateFailed = reaped == child && (!WIFEXITED(status) || WEXITSTATUS(status) != 0);
  int execError = 0;
  if (report[0] >= 0) {
    ssize_t count = 0;
    do {
      count = ::read(report[0], &execError, sizeof execError);
    } while (count < 0 && errno == EINTR);
    if (count != static_cast<ssize_t>(sizeof execError)) execError = 0;
    ::close(report[0]);
  }
  if (intermediateFailed) throw LaunchError("cannot fork the detached process", EAGAIN);
  if (execError != 0)
    throw LaunchError("cannot start " + launch.path + ": " + std::strerror(execError), execError);
}

}  // namespace

namespace DetachedProcess {

void start(const std::vector<std::string>& argv) {
  spawn(argv, false);
}

void startAfterExit(const std::vector<std::string>& argv) {
  spawn(argv, true);
}

}  // namespace DetachedProcess

std::filesystem::path currentExecutable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw LaunchError("cannot read /proc/self/exe: " + error.message(), error.value());
  // A file replaced after this process started (an update installed in its
  // place) reads as "<path> (deleted)"; the path names the new file.
  static constexpr std::string_view deleted = " (deleted)";
  std::string text = path.string();
  if (text.size() > deleted.size() && text.ends_with(deleted)) {
    text.resize(text.size() - deleted.size());
    path = text;
  }
  return path;
}

}  // namespace velmoria::platform
