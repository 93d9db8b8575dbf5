#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"
#include "VelmoriaRemote/tests/e2e/support/AppComputer.h"

namespace velmoria::apptest {

// An xterm on a computer's screen whose typed lines can be read back: the
// terminal runs `cat` into a file, so what reaches its keyboard lands there
// line by line (each line once Return is typed).
class HostTerminal {
 public:
  static constexpr const char* title = "velmoria-typing";

  // Opens the terminal at the screen's top left corner, `columns` × `rows`
  // characters; none when no window appears.
  static std::unique_ptr<HostTerminal> open(const AppComputer& computer, int columns = 60, int rows = 8);

  // The X window of the terminal, as xdotool names it.
  const std::string& window() const { return window_; }
  // Everything typed so far, up to the last Return.
  std::string text() const;
  // True once `expected` is part of what was typed.
  bool waitForText(const std::string& expected,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  HostTerminal(std::unique_ptr<testsupport::ChildProcess> process, std::filesystem::path typed,
               std::string window)
      : process_(std::move(process)), typed_(std::move(typed)), window_(std::move(window)) {}

  std::unique_ptr<testsupport::ChildProcess> process_;
  std::filesystem::path typed_;
  std::string window_;
};

}  // namespace velmoria::apptest
