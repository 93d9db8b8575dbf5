#include "VelmoriaPlatform/Desktop/DesktopOpener.h"

#include "VelmoriaPlatform/Desktop/DesktopLog.h"
#include "VelmoriaPlatform/Desktop/DetachedProcess.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"

namespace velmoria::platform {
namespace {}  // namespace

DesktopOpener::DesktopOpener() : launch_(DetachedProcess::start) {}

void DesktopOpener::openFolder(const std::filesystem::path& folder) const {
  try {
    // Absolute, so that no path can pass for an option.
    launch_({"xdg-open", std::filesystem::absolute(folder).string()});
  } catch (const LaunchError& error) {
    desktopLog().warning(std::string("Cannot open a folder: ") + error.what());
  }
}

bool DesktopOpener::openFile(const std::filesystem::path& file) const {
  try {
    launch_({"xdg-open", std::filesystem::absolute(file).string()});
    return true;
  } catch (const LaunchError& error) {
    desktopLog().warning(std::string("Cannot open a file: ") + error.what());
    return false;
  }
}

}  // namespace velmoria::platform
