/*
 * Restarts the program for an update, and decides when it may quit for one. The replacement is
 * launched first and `quit` is called only if that succeeded, so a failed launch leaves the
 * program running.
 */
#include "VelmoriaRemote/ApplicationRelaunch.h"

#include "VelmoriaPlatform/Desktop/DetachedProcess.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {
namespace {

const platform::Logger& updatesLog() {
  static const platform::Logger log("updates");
  return log;
}

}  // namespace

void relaunchApplication(const std::function<void()>& quit) {
  relaunchApplication(quit, platform::DetachedProcess::startAfterExit);
}

void relaunchApplication(const std::function<void()>& quit,
                         const std::function<void(const std::vector<std::string>& argv)>& launch) {
  try {
    // Only the executable's path is passed, not the arguments of this run. Exceptions other than
    // LaunchError reach the caller.
    launch({platform::currentExecutable().string()});
  } catch (const platform::LaunchError& error) {
    updatesLog().error(std::string("Cannot relaunch; the update applies at the next start: ") + error.what());
    return;
  }
  updatesLog().info("Relaunching for an update");
  if (quit) quit();
}

std::function<bool()> canQuitForUpdate(std::function<bool()> hasHostConnections,
                                       std::function<bool()> viewerHasRoute) {
  return [hasHostConnections = std::move(hasHostConnections), viewerHasRoute = std::move(viewerHasRoute)] {
    // An empty callback counts as "no": with both empty the answer is true. The viewer is asked
    // only when there are no host connections.
    return !(hasHostConnections && hasHostConnections()) && !(viewerHasRoute && viewerHasRoute());
  };
}

}  // namespace velmoria
