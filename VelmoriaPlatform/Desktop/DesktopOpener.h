#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmoria::platform {

// Opens files and folders in the desktop's own applications through
// xdg-open, started detached; the path is one argument of its own, never
// seen by a shell. `launch` starts a program with its arguments
// (DetachedProcess::start unless a test gives another).
class DesktopOpener {
 public:
  using Launch = std::function<void(const std::vector<std::string>& argv)>;

  DesktopOpener();
  explicit DesktopOpener(Launch launch) : launch_(std::move(launch)) {}

  // Shows `folder` in the file manager. A failure (no xdg-open) is logged;
  // nothing is reported.
  void openFolder(const std::filesystem::path& folder) const;
  // Opens `file` in the application the desktop gives its type. False, and
  // logged, when there is no opener to start; what the opener then makes
  // of the file is not known here.
  bool openFile(const std::filesystem::path& file) const;

 private:
  Launch launch_;
};

}  // namespace velmoria::platform
