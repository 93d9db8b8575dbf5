/*
 * Runs a command in a network namespace through ip and env, with its output, and optionally its
 * input, on pipes. The constructor builds the command line, spawns it and keeps only the parent's
 * pipe ends. nextLine() then fills buffer_ from the output until a full line can be cut off, so
 * bytes read past one newline serve the next call.
 */
#include "VelmoriaPlatform/TestSupport/NamespaceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmoria::testsupport {

NamespaceProcess::NamespaceProcess(const AvahiNamespace& ns, std::vector<std::string> command,
                                   bool withInput) {
  int in[2] = {-1, -1};
  int out[2];
  // Returning here leaves pid_ at 0 and output_ at -1, so running() is false and nextLine()
  // reports an end at once.
  if (withInput && pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (withInput) {
      close(in[0]);
      close(in[1]);
    }
    return;
  }
  std::vector<std::string> line = {"ip",    "netns", "exec",
                                   ns.name, "env",   "DBUS_SYSTEM_BUS_ADDRESS=" + ns.bus};
  line.insert(line.end(), command.begin(), command.end());
  std::vector<char*> argv;
  argv.reserve(line.size() + 1);
  // argv borrows the strings in line, which must stay unchanged until the spawn.
  for (std::string& part : line) argv.push_back(part.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  // The duplicate made by dup2 lacks close-on-exec, so it survives exec while the original pipe
  // ends close.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  if (withInput) {
    close(in[0]);
    input_ = in[1];
  }
  // While the parent held this write end, read() would never see the end of output.
  close(out[1]);
  output_ = out[0];
}

NamespaceProcess::~NamespaceProcess() {
  if (input_ >= 0) close(input_);  // programs that serve until their input ends stop here
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

std::optional<std::string> NamespaceProcess::nextLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    if (output_ < 0) {
      ended_ = true;
      return std::nullopt;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{output_, POLLIN, 0};
    // A timeout leaves ended_ false, which lets the caller tell it from closed output.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[512];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) {
      ended_ = true;
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace velmoria::testsupport
