#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/AvahiNamespace.h"

namespace velmoria::testsupport {

// A program a test runs inside one of the Avahi namespaces through
// "ip netns exec", talking to that namespace's own daemon. Its standard
// output is piped to the test, read line by line; so is its standard input
// when asked. Ended (input closed first, then TERM) and reaped by its own
// process id when the object goes away.
class NamespaceProcess {
 public:
  NamespaceProcess(const AvahiNamespace& ns, std::vector<std::string> command, bool withInput = false);
  ~NamespaceProcess();
  NamespaceProcess(const NamespaceProcess&) = delete;
  NamespaceProcess& operator=(const NamespaceProcess&) = delete;

  bool running() const { return pid_ > 0; }

  // The next line the program prints before `deadline`; none when it printed
  // none in time or its output ended (ended() tells which).
  std::optional<std::string> nextLine(std::chrono::steady_clock::time_point deadline);
  bool ended() const { return ended_; }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace velmoria::testsupport
