#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Desktop/DetachedProcess.h"

namespace velmoria::platform {

class DispatchQueue;

// Opens files and folders in the desktop's own applications through
// xdg-open, started detached; the path is one argument of its own, never
// seen by a shell. `launch` starts a program with its arguments
// (DetachedProcess::start unless a test gives another); `launchWatched`
// starts one and tells how it ended (DetachedProcess::startWatched unless a
// test gives another).
class DesktopOpener {
 public:
  using Launch = std::function<void(const std::vector<std::string>& argv)>;
  using LaunchWatched =
      std::function<void(const std::vector<std::string>& argv, const std::shared_ptr<DispatchQueue>& queue,
                         std::function<void(DetachedExit)> ended)>;

  // What became of a file handed to the opener.
  enum class FileOpening {
    opened,        // the opener ended with exit status 0
    openerFailed,  // it ended with another status, or by a signal
    noOpener,      // it could not be started (no xdg-open)
  };

  DesktopOpener();
  explicit DesktopOpener(Launch launch, LaunchWatched launchWatched = {});

  // Shows `folder` in the file manager. A failure (no xdg-open) is logged;
  // nothing is reported.
  void openFolder(const std::filesystem::path& folder) const;
  // Opens `file` in the application the desktop gives its type, and tells
  // `done`, as a task of `queue` and never within the call, what became of
  // it; a failure is logged. xdg-open answers once it has handed the file
  // on, or once the application it started for it ends (as it does on a
  // desktop it does not know), so the answer may take that long.
  void openFile(const std::filesystem::path& file, const std::shared_ptr<DispatchQueue>& queue,
                std::function<void(FileOpening)> done) const;

 private:
  Launch launch_;
  LaunchWatched launchWatched_;
};

}  // namespace velmoria::platform
