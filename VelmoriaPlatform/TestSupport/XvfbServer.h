#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"

namespace velmoria::testsupport {

// A private X server for one test fixture: `Xvfb -noreset` on a free display
// number (RandR monitors vanish on a server reset), no TCP. Ended by its
// process id when the object goes away.
class XvfbServer {
 public:
  // Starts the server with a screen of `depth` bits, or returns none with the
  // reason in `whyNot` when Xvfb is missing or does not come up (the caller
  // then skips).
  static std::unique_ptr<XvfbServer> start(int width, int height, std::string* whyNot, int depth = 24);

  // ":N", for xcb_connect and for DISPLAY.
  const std::string& display() const { return display_; }
  pid_t pid() const { return process_->pid(); }

  // Runs `command` (a shell command line) with DISPLAY set to this server,
  // e.g. "xrandr --setmonitor LEFT 960/244x1080/274+0+0 screen". Returns the
  // exit status.
  int run(const std::string& command) const;

 private:
  XvfbServer(std::unique_ptr<ChildProcess> process, std::string display)
      : process_(std::move(process)), display_(std::move(display)) {}

  std::unique_ptr<ChildProcess> process_;
  std::string display_;
};

}  // namespace velmoria::testsupport
