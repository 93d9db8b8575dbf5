#include "VelmoriaPlatform/Desktop/DesktopOpener.h"

#include "VelmoriaPlatform/Desktop/DetachedProcess.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {
namespace {

const Logger& logger() {
  static const Logger log("desktop");
  return log;
}

}  // namespace

DesktopOpener::DesktopOpener() : launch_(DetachedProcess::start) {}

void DesktopOpener::openFolder(const std::filesystem::path& folder) const {
  try {
    // Absolute, so that no path can pass for an option.
    launch_({"xdg-open", std::filesystem::absolute(folder).string()});
  } catch (const LaunchError& error) {
    logger().warning(std::string("Cannot open a folder: ") + error.what());
  }
}

}  // namespace velmoria::platform
