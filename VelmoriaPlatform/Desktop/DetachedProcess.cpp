#include "VelmoriaPlatform/Desktop/DetachedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "VelmoriaPlatform/Desktop/DesktopLog.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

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

enum class Mode { now, afterExit, watched };

struct Launch {
  std::string path;
  std::vector<char*> argv;
  int input = -1;        // /dev/null
  int report = -1;       // write end: errno of a failed exec
  int waitFor = -1;      // this process's descriptor, or -1
  pid_t waitForPid = 0;  // polled when there is no descriptor
  bool afterExit = false;
  int endReport = -1;  // write end: how the program ended (watched)
};

// What the waiter writes: a DetachedExit's kind and value, in one write of
// less than PIPE_BUF bytes, so it arrives whole.
using EndWord = std::array<int, 2>;

// In a forked process: the signal handlers and mask of a program just
// started. Async-signal-safe.
void resetSignals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
}

// In the detached grandchild: only async-signal-safe calls from here on.
[[noreturn]] void runDetached(const Launch& launch) {
  resetSignals();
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

// In the intermediate child, for a watched launch: leaves behind a waiter,
// itself detached, that starts the program as its own child, waits for it
// and writes how it ended to `endReport`; then ends. Only async-signal-safe
// calls.
[[noreturn]] void watchDetached(const Launch& launch) {
  const pid_t waiter = ::fork();
  if (waiter != 0) _exit(waiter < 0 ? 1 : 0);
  resetSignals();
  const pid_t program = ::fork();
  if (program == 0) runDetached(launch);
  // The waiter may outlive this process's windows and sockets: it keeps
  // nothing of them. Its exec report goes with it, so the starting process
  // reads the program's alone.
  ::dup2(launch.input, STDIN_FILENO);
  closeAllBut(launch.endReport);
  EndWord word{static_cast<int>(DetachedExit::Kind::unknown), 0};
  int status = 0;
  pid_t reaped = -1;
  if (program > 0) {
    do {
      reaped = ::waitpid(program, &status, 0);
    } while (reaped < 0 && errno == EINTR);
  }
  if (reaped == program && WIFEXITED(status)) {
    word = {static_cast<int>(DetachedExit::Kind::exited), WEXITSTATUS(status)};
  } else if (reaped == program && WIFSIGNALED(status)) {
    word = {static_cast<int>(DetachedExit::Kind::signalled), WTERMSIG(status)};
  }
  // Nobody reading any more (the watching queue went): SIGPIPE ends the
  // waiter, which is all there is left to do.
  [[maybe_unused]] const ssize_t written = ::write(launch.endReport, word.data(), sizeof word);
  _exit(0);
}

// Reads the waiter's word on `context`, a queue's, in a task of that queue,
// and tells `ended`. The descriptor belongs to the read in flight, which
// belongs to the context: releasing the queue drops both, and closes the
// pipe.
void awaitEnd(asio::io_context& context, int fd, std::function<void(DetachedExit)> ended) {
  auto pipe = std::make_shared<asio::posix::stream_descriptor>(context, fd);
  auto word = std::make_shared<EndWord>();
  asio::async_read(*pipe, asio::buffer(*word),
                   [pipe, word, ended = std::move(ended)](const std::error_code& error, std::size_t) {
                     DetachedExit end;
                     if (!error && (word->at(0) == static_cast<int>(DetachedExit::Kind::exited) ||
                                    word->at(0) == static_cast<int>(DetachedExit::Kind::signalled))) {
                       end = {.kind = static_cast<DetachedExit::Kind>(word->at(0)), .value = word->at(1)};
                     }
                     if (ended) ended(end);
                   });
}

// A descriptor closed when the last holder lets it go.
struct OwnedDescriptor {
  explicit OwnedDescriptor(int descriptor) : fd(descriptor) {}
  ~OwnedDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int release() { return std::exchange(fd, -1); }
  int fd;
};

// Starts `argv`; for a watched launch, gives the read end of the pipe the
// waiter writes to.
int spawn(const std::vector<std::string>& argv, Mode mode) {
  if (argv.empty()) throw std::invalid_argument("nothing to start");
  Launch launch;
  launch.path = resolve(argv[0]);
  for (const std::string& argument : argv) launch.argv.push_back(const_cast<char*>(argument.c_str()));
  launch.argv.push_back(nullptr);
  launch.afterExit = mode == Mode::afterExit;

  int end[2] = {-1, -1};
  if (mode == Mode::watched && ::pipe2(end, O_CLOEXEC) != 0) throw LaunchError("cannot make a pipe", errno);
  launch.endReport = end[1];
  launch.input = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (launch.input < 0) {
    const int error = errno;
    if (end[0] >= 0) ::close(end[0]);
    if (end[1] >= 0) ::close(end[1]);
    throw LaunchError("cannot open /dev/null", error);
  }
  int report[2] = {-1, -1};
  if (launch.afterExit) {
    launch.waitFor = descriptorOfThisProcess();
    launch.waitForPid = ::getpid();
  } else if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(launch.input);
    if (end[0] >= 0) ::close(end[0]);
    if (end[1] >= 0) ::close(end[1]);
    throw LaunchError("cannot make a pipe", error);
  }
  launch.report = report[1];

  const pid_t child = ::fork();
  if (child == 0) {
    // The intermediate child: a session of its own, then the grandchild,
    // which the init process adopts once this one exits.
    ::setsid();
    if (launch.endReport >= 0) watchDetached(launch);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) runDetached(launch);
    _exit(grandchild < 0 ? 1 : 0);
  }
  const int forkError = errno;
  ::close(launch.input);
  if (launch.waitFor >= 0) ::close(launch.waitFor);
  if (report[1] >= 0) ::close(report[1]);
  if (end[1] >= 0) ::close(end[1]);
  OwnedDescriptor endRead(end[0]);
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
  return endRead.release();
}

}  // namespace

namespace DetachedProcess {

void start(const std::vector<std::string>& argv) {
  spawn(argv, Mode::now);
}

void startAfterExit(const std::vector<std::string>& argv) {
  spawn(argv, Mode::afterExit);
}

void startWatched(const std::vector<std::string>& argv, const std::shared_ptr<DispatchQueue>& queue,
                  std::function<void(DetachedExit)> ended) {
  if (!queue) throw std::invalid_argument("no queue to tell on");
  auto pipe = std::make_shared<OwnedDescriptor>(spawn(argv, Mode::watched));
  // Set up on the queue's own thread, whose context is there while its tasks
  // run; a queue released before that closes the pipe with the dropped task.
  queue->async([context = &queue->context(), pipe, ended = std::move(ended)]() mutable {
    awaitEnd(*context, pipe->release(), std::move(ended));
  });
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
