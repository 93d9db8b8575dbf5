/*
 * Starts an X server as a child process and learns which display it took through a pipe: the child
 * writes the number to the inherited end, and start() reads it until the newline. That number
 * becomes the DISPLAY value put in front of each command that run() hands to the shell.
 */
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmoria::testsupport {

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height, std::string* whyNot, int depth) {
  if (!onPath("Xvfb")) {
    if (whyNot) *whyNot = "Xvfb is not installed";
    return nullptr;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    if (whyNot) *whyNot = "pipe failed";
    return nullptr;
  }
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  auto process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                               "-nolisten", "tcp", "-noreset"},
      fds[1], "/dev/null");
  // While the parent kept its own write end open, a server that died early would not show as end
  // of file, and the loop would wait out its deadline.
  close(fds[1]);

  // Xvfb writes the display number it chose, then a newline, once it accepts
  // connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fds[0], POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop look at the deadline again while the server is
    // silent.
    if (poll(&pfd, 1, 100) > 0) {
      char c = 0;
      const ssize_t n = read(fds[0], &c, 1);
      if (n <= 0) break;
      if (c == '\n') break;
      number.push_back(c);
    }
  }
  close(fds[0]);
  if (number.empty()) {
    if (whyNot) *whyNot = "Xvfb did not report a display";
    return nullptr;
  }
  return std::unique_ptr<XvfbServer>(new XvfbServer(std::move(process), ":" + number));
}

int XvfbServer::run(const std::string& command) const {
  const std::string line = "DISPLAY=" + display_ + " " + command;
  return std::system(line.c_str());
}

}  // namespace velmoria::testsupport
