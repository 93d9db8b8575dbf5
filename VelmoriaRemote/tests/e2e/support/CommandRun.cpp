/*
 * Runs one command as a child process and collects its standard output through a pipe until that
 * output ends or a deadline passes. The input is written and its pipe closed before reading
 * starts, so the child meets end of file after it. Once the spawn has succeeded the child is also
 * waited for, which leaves no zombie behind.
 */
#include "VelmoriaRemote/tests/e2e/support/CommandRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace velmoria::apptest {

CommandResult runCapturing(const std::vector<std::string>& argv, const std::string& input,
                           std::chrono::milliseconds limit) {
  CommandResult result;
  int out[2];
  int in[2];
  // Close-on-exec keeps these pipe ends out of the child, while the dup2 copies made for it below
  // lose the flag. Without it the child would hold a write end of its own standard input and never
  // see end of file there.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return result;
  }
  // Small inputs fit the pipe; the command reads them at its own pace.
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{out[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that ran out of time goes back to the top, where the deadline check ends the loop.
    if (ready <= 0) continue;
    const ssize_t count = ::read(out[0], buffer, sizeof buffer);
    // Zero means that the last write end of the pipe is closed, normally because the child has
    // ended.
    if (count <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(out[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that ran out of time counts as not exited, even if it ended by itself just before the
  // kill.
  result.exited = !timedOut && WIFEXITED(status);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace velmoria::apptest
