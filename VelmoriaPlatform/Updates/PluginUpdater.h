#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "VelmoriaPlatform/Updates/Updater.h"
#include "VelmoriaPlatform/Updates/UpdaterPluginAbi.h"

namespace velmoria::platform {

// An updater from a plug-in library (UpdaterPluginAbi.h). The plug-in runs
// with this process's rights, so only a file that nobody but its owner
// (this user or root) can change is loaded: the file and its folder must be
// owned by this user or root and writable by neither group nor others.
// Owned on the main thread; destroying it destroys the plug-in's updater and
// unloads the library.
class PluginUpdater : public Updater {
 public:
  // Loads `path` (absolute) and makes its updater. Throws UpdaterPluginError.
  static std::unique_ptr<PluginUpdater> open(const std::filesystem::path& path, UpdaterDelegate delegate);
  ~PluginUpdater() override;

  void startUpdater() override;
  void checkForUpdates() override;

  struct Bridge;

 private:
  PluginUpdater() = default;

  void* library_ = nullptr;
  std::shared_ptr<Bridge> bridge_;
  const VelmoriaUpdaterPlugin* plugin_ = nullptr;
  VelmoriaUpdater* updater_ = nullptr;
};

// The plug-in at `path`, or a NullUpdater when there is none (no path) or it
// cannot be used (logged).
std::unique_ptr<Updater> loadUpdater(const std::optional<std::filesystem::path>& path,
                                     UpdaterDelegate delegate);

}  // namespace velmoria::platform
