// Programs started detached: arguments reach them as given, they live in a
// session of their own and are not our children, they inherit no stray
// descriptor, and a relaunch waits for this process to end. A watched one
// tells on a queue how it ended, through a waiter that holds nothing of
// ours, and runs on when the queue goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "VelmoriaPlatform/Desktop/DetachedProcess.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::platform {
namespace {

// A named pipe in a folder of its own that the started program writes to.
// Held open for reading and writing, so opening it never blocks and reading
// never sees an end.
class Fifo {
 public:
  Fifo() {
    char pattern[] = "/tmp/velmoria-launch-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ / "fifo";
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~Fifo() {
    ::close(fd_);
    std::filesystem::remove_all(folder_);
  }
  const std::filesystem::path& path() const { return path_; }

  // The next line written, or none when nothing comes within `timeoutMs`.
  std::optional<std::string> readLine(int timeoutMs = 10000) {
    for (;;) {
      if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, timeoutMs) <= 0) return std::nullopt;
      char chunk[256];
      const ssize_t count = ::read(fd_, chunk, sizeof chunk);
      if (count > 0) buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }
  void writeLine(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
  int fd_ = -1;
  std::string buffer_;
};

pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // pid (comm) state ppid ...: the name may hold spaces, so read after ')'.
  std::istringstream rest(text.substr(text.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// Waits up to `timeout` for a process that is not our child to end; ends it
// when it does not, so that it cannot outlive the test holding the test's
// output open.
bool waitForEnd(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) return errno == ESRCH;
  pollfd wait{handle, POLLIN, 0};
  const bool ended = ::poll(&wait, 1, static_cast<int>(timeout.count())) == 1;
  if (!ended) ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
  ::close(handle);
  return ended;
}

TEST(DetachedProcessTest, HandsEveryArgumentOverAsItIsWithoutAShell) {
  Fifo out;
  DetachedProcess::start({"sh", "-c", "printf '%s|' \"$@\" > \"$0\"; echo > \"$0\"", out.path().string(),
                          "two words", "$HOME;echo x", "'quoted'", "*"});
  EXPECT_EQ(out.readLine(), "two words|$HOME;echo x|'quoted'|*|");
}

TEST(DetachedProcessTest, RunsInASessionOfItsOwnAndIsNeverOurChild) {
  Fifo out;
  Fifo in;
  DetachedProcess::start(
      {"/bin/sh", "-c", "echo $$ > \"$0\"; read line < \"$1\"", out.path().string(), in.path().string()});
  const std::optional<std::string> line = out.readLine();
  ASSERT_TRUE(line);
  const pid_t program = std::stoi(*line);
  EXPECT_NE(::getsid(program), ::getsid(0));
  EXPECT_NE(::getsid(program), -1);
  EXPECT_NE(parentOf(program), ::getpid());
  // The intermediate process has been reaped and the program is not ours:
  // no child is left to wait for, so no zombie either.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The program may open its pipe only now; it stays open until the program
  // has read its line and ended.
  in.writeLine("done");
  EXPECT_TRUE(waitForEnd(program));
}

TEST(DetachedProcessTest, InheritsNoDescriptorButTheStandardStreams) {
  Fifo out;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // deliberately without close-on-exec
  ASSERT_EQ(::dup2(pipe[1], 200), 200);
  DetachedProcess::start({"sh", "-c",
                          "{ for fd in 0 1 2 200; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd; done; echo; "
                          "readlink /proc/$$/fd/0; } > \"$0\"",
                          out.path().string()});
  ::close(200);
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(out.readLine(), "0 1 2 ");
  EXPECT_EQ(out.readLine(), "/dev/null") << "standard input";
}

TEST(DetachedProcessTest, AProgramThatCannotBeFoundIsReported) {
  for (const char* missing : {"velmoria-no-such-program", "/nonexistent/velmoria"}) {
    try {
      DetachedProcess::start({missing});
      ADD_FAILURE() << missing << " started";
    } catch (const LaunchError& error) {
      EXPECT_EQ(error.error(), ENOENT) << error.what();
    }
  }
  EXPECT_THROW(DetachedProcess::start({}), std::invalid_argument);
  EXPECT_THROW(DetachedProcess::startAfterExit({"velmoria-no-such-program"}), LaunchError);
}

// A child of the test asks for the relaunch and then waits for the word to
// end; the program must not start before it has.
TEST(DetachedProcessTest, AfterExitStartsTheProgramOnlyOnceThisProcessHasEnded) {
  Fifo out;
  int armed[2];
  int go[2];
  ASSERT_EQ(::pipe2(armed, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      DetachedProcess::startAfterExit({"sh", "-c", "echo started > \"$0\"", out.path().string()});
    } catch (...) {
      status = 1;
    }
    char byte = 'a';
    if (::write(armed[1], &byte, 1) != 1) status = 2;
    if (::read(go[0], &byte, 1) != 1) status = 3;
    _exit(status);
  }
  ::close(armed[1]);
  ::close(go[0]);
  char byte = 0;
  ASSERT_EQ(::read(armed[0], &byte, 1), 1);
  EXPECT_EQ(out.readLine(300), std::nullopt) << "the program started while the process was still running";

  ASSERT_EQ(::write(go[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(out.readLine(), "started");
  ::close(armed[0]);
  ::close(go[1]);
}

// The descriptors `pid` holds open, by number.
std::set<int> descriptorsOf(pid_t pid) {
  std::set<int> numbers;
  std::error_code error;
  std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
    numbers.insert(std::stoi(entry->path().filename().string()));
  return numbers;
}

TEST(DetachedProcessTest, AWatchedProgramsEndIsToldOnTheQueue) {
  struct Case {
    const char* script;
    DetachedExit end;
  };
  const Case cases[] = {
      {"exit 0", {.kind = DetachedExit::Kind::exited, .value = 0}},
      {"echo 'no method available' >&2; exit 3", {.kind = DetachedExit::Kind::exited, .value = 3}},
      {"kill -TERM $$", {.kind = DetachedExit::Kind::signalled, .value = SIGTERM}},
  };
  const auto queue = DispatchQueue::create("desktop.tests");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto told = std::make_shared<std::promise<std::pair<DetachedExit, bool>>>();
    DetachedProcess::startWatched({"sh", "-c", c.script}, queue, [told, queue](DetachedExit end) {
      told->set_value({end, queue->isCurrent()});
    });
    auto answer = told->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [end, onQueue] = answer.get();
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(end.succeeded(), c.end.value == 0 && c.end.kind == DetachedExit::Kind::exited);
    EXPECT_TRUE(onQueue);
    // Neither the program nor its waiter is our child.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  // A program that cannot be started is said at once, and never on the
  // queue.
  bool told = false;
  EXPECT_THROW(
      DetachedProcess::startWatched({"velmoria-no-such-program"}, queue, [&](DetachedExit) { told = true; }),
      LaunchError);
  queue->sync([] {});
  EXPECT_FALSE(told);
}

TEST(DetachedProcessTest, AWatchedProgramsWaiterHoldsNothingOfOursAndTheProgramOutlivesTheQueue) {
  Fifo out;
  Fifo in;
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);  // deliberately without close-on-exec
  ASSERT_EQ(::dup2(pipe[1], 200), 200);
  auto queue = DispatchQueue::create("desktop.tests");
  auto told = std::make_shared<bool>(false);
  DetachedProcess::startWatched(
      {"/bin/sh", "-c", "echo $$ > \"$0\"; read line < \"$1\"; echo \"$line\" > \"$0\"", out.path().string(),
       in.path().string()},
      queue, [told](DetachedExit) { *told = true; });
  ::close(200);
  ::close(pipe[0]);
  ::close(pipe[1]);
  const std::optional<std::string> line = out.readLine();
  ASSERT_TRUE(line);
  const pid_t program = std::stoi(*line);
  const pid_t waiter = parentOf(program);
  ASSERT_NE(waiter, ::getpid());
  EXPECT_NE(::getsid(program), ::getsid(0));
  // The waiter keeps its standard streams and the pipe it tells on; none of
  // this process's other descriptors (sockets, windows, the test's pipe).
  // It lets them go just after starting the program.
  std::set<int> held = descriptorsOf(waiter);
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (held.size() > 4 && std::chrono::steady_clock::now() < settled) {
    ::usleep(1000);
    held = descriptorsOf(waiter);
  }
  EXPECT_EQ(held.size(), 4u) << "descriptors held: " << held.size();
  EXPECT_EQ(held.count(200), 0u);

  // The queue goes first: the program runs on and can still be talked to;
  // nothing is told.
  queue.reset();
  in.writeLine("still here");
  EXPECT_EQ(out.readLine(), "still here");
  EXPECT_TRUE(waitForEnd(program));
  EXPECT_TRUE(waitForEnd(waiter));
  EXPECT_FALSE(*told);
}

TEST(DetachedProcessTest, CurrentExecutableIsThisTestProgram) {
  const std::filesystem::path executable = currentExecutable();
  EXPECT_TRUE(executable.is_absolute());
  EXPECT_EQ(executable.filename(), "VelmoriaPlatformDesktopTests");
  EXPECT_TRUE(std::filesystem::equivalent(executable, "/proc/self/exe"));
}

}  // namespace
}  // namespace velmoria::platform
