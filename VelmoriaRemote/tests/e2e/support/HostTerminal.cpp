/*
 * Opens an xterm that copies typed lines into a file and reads them back from there. The terminal
 * object exists only once a window with the fixed title has been found; waitForText then polls the
 * file's whole content.
 */
#include "VelmoriaRemote/tests/e2e/support/HostTerminal.h"

#include "VelmoriaPlatform/TestSupport/TestFiles.h"
#include "VelmoriaRemote/tests/e2e/support/DesktopTools.h"

namespace velmoria::apptest {

std::unique_ptr<HostTerminal> HostTerminal::open(const AppComputer& computer, int columns, int rows) {
  const std::filesystem::path typed = computer.folder() / "typed.txt";
  // The argument after the sh script becomes its $0, so the path needs no quoting inside the
  // script.
  auto process = computer.launch(
      {"xterm", "-title", title, "-geometry", std::to_string(columns) + "x" + std::to_string(rows) + "+0+0",
       "-e", "sh", "-c", "exec cat >\"$0\"", typed.string()},
      "xterm");
  std::optional<std::string> window;
  waitFor([&] { return (window = findWindow(computer, title)).has_value(); });
  if (!window) return nullptr;
  return std::unique_ptr<HostTerminal>(new HostTerminal(std::move(process), typed, *window));
}

std::string HostTerminal::text() const {
  return testsupport::readText(typed_);
}

bool HostTerminal::waitForText(const std::string& expected, std::chrono::milliseconds limit) const {
  return waitFor([&] { return text().find(expected) != std::string::npos; }, limit);
}

}  // namespace velmoria::apptest
