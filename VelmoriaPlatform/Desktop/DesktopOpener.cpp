/*
 * Hands folders and files to xdg-open through two replaceable launch functions, so a test can run
 * it without starting a process. Both paths log a failed start instead of throwing LaunchError;
 * opening a file also reports the outcome on the caller's queue.
 */
#include "VelmoriaPlatform/Desktop/DesktopOpener.h"

#include "VelmoriaPlatform/Desktop/DesktopLog.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria::platform {
namespace {

// How the opener ended, for the log.
std::string describe(const DetachedExit& end) {
  switch (end.kind) {
    case DetachedExit::Kind::exited:
      return "xdg-open ended with status " + std::to_string(end.value);
    case DetachedExit::Kind::signalled:
      return "xdg-open was ended by signal " + std::to_string(end.value);
    case DetachedExit::Kind::unknown:
      return "how xdg-open ended is not known";
  }
  // Reached only when `kind` holds none of the enumerators. Without a default case, the compiler
  // can warn about a kind added later.
  return {};
}

}  // namespace

DesktopOpener::DesktopOpener() : DesktopOpener(DetachedProcess::start) {}

// An empty `launchWatched` falls back to the real one, so a test of folders may give `launch`
// alone.
DesktopOpener::DesktopOpener(Launch launch, LaunchWatched launchWatched)
    : launch_(std::move(launch)),
      launchWatched_(launchWatched ? std::move(launchWatched)
                                   : LaunchWatched(DetachedProcess::startWatched)) {}

void DesktopOpener::openFolder(const std::filesystem::path& folder) const {
  try {
    // Absolute, so that no path can pass for an option.
    launch_({"xdg-open", std::filesystem::absolute(folder).string()});
  } catch (const LaunchError& error) {
    desktopLog().warning(std::string("Cannot open a folder: ") + error.what());
  }
}

void DesktopOpener::openFile(const std::filesystem::path& file, const std::shared_ptr<DispatchQueue>& queue,
                             std::function<void(FileOpening)> done) const {
  const std::string path = std::filesystem::absolute(file).string();
  try {
    // `done` is copied into the callback, not moved: if the launch throws, the handler below still
    // needs it.
    launchWatched_({"xdg-open", path}, queue, [path, done](DetachedExit end) {
      if (!end.succeeded()) desktopLog().warning("The desktop did not open " + path + ": " + describe(end));
      if (done) done(end.succeeded() ? FileOpening::opened : FileOpening::openerFailed);
    });
  } catch (const LaunchError& error) {
    desktopLog().warning(std::string("Cannot open a file: ") + error.what());
    // Posted rather than called, so that `done` does not run within this call even when the start
    // fails at once.
    queue->async([done = std::move(done)] {
      if (done) done(FileOpening::noOpener);
    });
  }
}

}  // namespace velmoria::platform
