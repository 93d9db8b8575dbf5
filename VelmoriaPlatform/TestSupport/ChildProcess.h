#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace velmoria::testsupport {

// Whether a program of that name is on PATH.
bool onPath(const std::string& program);

// A program a test starts and owns: ended (TERM, then KILL) and reaped by its
// own process id when the object goes away, never by name.
class ChildProcess {
 public:
  // Starts `argv[0]` found on PATH. `keepFd`, when not -1, stays open in the
  // child under the same number; every other inherited descriptor is the
  // parent's standard streams. Output goes to `logPath` when given.
  ChildProcess(const std::vector<std::string>& argv, int keepFd = -1, const std::string& logPath = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const;
  void stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace velmoria::testsupport
