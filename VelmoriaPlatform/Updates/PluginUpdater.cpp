/*
 * Loads a software updater from a shared library and stands between it and the application. A path
 * is checked first, then the library is loaded, its function table is compared with the expected
 * interface, and only then is its updater made. Calls from the application go straight through
 * that table; calls from the plug-in come back through C functions that find the delegate by the
 * context pointer. Work that runs later checks that the bridge still exists, so the order of
 * teardown matters as much as the order of loading.
 */
#include "VelmoriaPlatform/Updates/PluginUpdater.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <utility>

#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Updates/UpdaterPluginAbi.h"
#include "VelmoriaPlatform/Updates/UpdaterPluginError.h"

namespace velmoria::platform {

// The host side the plug-in calls into. Its address is the host context;
// work for the plug-in holds it weakly, so that nothing reaches a plug-in
// that has been destroyed.
struct PluginUpdater::Bridge : std::enable_shared_from_this<PluginUpdater::Bridge> {
  UpdaterDelegate delegate;
  // The plug-in is given this table's address, so it lives here, on the heap, and stays put until
  // the bridge goes.
  VelmoriaUpdaterHost host{};
};

namespace {

// Built on first use, which C++ makes thread-safe; post may log from a plug-in's thread.
const Logger& logger() {
  static const Logger log("updates");
  return log;
}

PluginUpdater::Bridge& bridgeOf(void* context) {
  return *static_cast<PluginUpdater::Bridge*>(context);
}

// The plug-in calls these from C: nothing may be thrown back at it.
int postponeRelaunch(void* context, VelmoriaUpdaterWork resume, void* resumeContext) {
  PluginUpdater::Bridge& bridge = bridgeOf(context);
  // 0 means "go ahead", so a missing callback or a null resume does not hold up the relaunch. A
  // question that throws gets the same answer.
  if (!bridge.delegate.postponeRelaunch || resume == nullptr) return 0;
  try {
    std::weak_ptr<PluginUpdater::Bridge> weak = bridge.weak_from_this();
    return bridge.delegate.postponeRelaunch([weak, resume, resumeContext] {
      // Once the bridge is gone, resumeContext may be freed and the code of resume unloaded, so
      // neither is touched.
      if (weak.lock()) resume(resumeContext);
    })
               ? 1
               : 0;
  } catch (const std::exception& error) {
    logger().error(std::string("The relaunch question failed: ") + error.what());
    return 0;
  }
}

void relaunch(void* context) {
  PluginUpdater::Bridge& bridge = bridgeOf(context);
  if (!bridge.delegate.relaunchApplication) return;
  try {
    bridge.delegate.relaunchApplication();
  } catch (const std::exception& error) {
    logger().error(std::string("The relaunch failed: ") + error.what());
  }
}

void post(void* context, VelmoriaUpdaterWork work, void* workContext) {
  PluginUpdater::Bridge& bridge = bridgeOf(context);
  // This may run on a plug-in's thread. It reads the delegate without a lock, which works because
  // open fills it in before create and nothing changes it afterwards.
  if (!bridge.delegate.main || work == nullptr) return;
  std::weak_ptr<PluginUpdater::Bridge> weak = bridge.weak_from_this();
  try {
    bridge.delegate.main->post([weak, work, workContext] {
      if (weak.lock()) work(workContext);
    });
  } catch (const std::exception& error) {
    logger().error(std::string("Cannot hand the updater's work to the main thread: ") + error.what());
  }
}

// Only this user or root may be able to change what gets loaded.
void checkOwnership(const std::filesystem::path& path, const char* what) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    throw UpdaterPluginError(std::string("cannot read the plug-in's ") + what + ": " + path.string());
  if (status.st_uid != ::geteuid() && status.st_uid != 0)
    throw UpdaterPluginError(std::string("the plug-in's ") + what +
                             " belongs to another user: " + path.string());
  // Mode 0755 masked with 0022 gives 0 and passes; 0775 gives 0020 and is refused.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw UpdaterPluginError(std::string("the plug-in's ") + what +
                             " can be changed by others: " + path.string());
}

std::filesystem::path checkedFile(const std::filesystem::path& path) {
  if (!path.is_absolute()) throw UpdaterPluginError("the plug-in path is not absolute: " + path.string());
  std::error_code error;
  // Symbolic links are resolved first, so that the checks look at the real file and its real
  // folder, and open loads that same path.
  std::filesystem::path file = std::filesystem::canonical(path, error);
  if (error) throw UpdaterPluginError("no plug-in at " + path.string() + ": " + error.message());
  if (!std::filesystem::is_regular_file(file, error))
    throw UpdaterPluginError("the plug-in is not a regular file: " + file.string());
  checkOwnership(file, "file");
  // Whoever can write to the folder can replace the file, whatever the file's own mode says.
  checkOwnership(file.parent_path(), "folder");
  return file;
}

}  // namespace

std::unique_ptr<PluginUpdater> PluginUpdater::open(const std::filesystem::path& path,
                                                   UpdaterDelegate delegate) {
  const std::filesystem::path file = checkedFile(path);
  // Made before anything is loaded, so that each throw below runs the destructor, which undoes
  // just the steps already taken.
  std::unique_ptr<PluginUpdater> updater(new PluginUpdater());
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the plug-in's symbols from serving libraries loaded later.
  updater->library_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (updater->library_ == nullptr) {
    const char* why = ::dlerror();
    throw UpdaterPluginError("the plug-in does not load: " +
                             std::string(why != nullptr ? why : file.string()));
  }
  auto entry = reinterpret_cast<VelmoriaUpdaterEntry>(::dlsym(updater->library_, VELMORIA_UPDATER_ENTRY));
  if (entry == nullptr) throw UpdaterPluginError("the plug-in has no " + std::string(VELMORIA_UPDATER_ENTRY));
  const VelmoriaUpdaterPlugin* plugin = entry();
  // The version is compared before the function pointers are read, since another version may lay
  // out the table differently.
  if (plugin == nullptr || plugin->abiVersion != VELMORIA_UPDATER_ABI_VERSION || plugin->create == nullptr ||
      plugin->start == nullptr || plugin->checkForUpdates == nullptr || plugin->destroy == nullptr)
    throw UpdaterPluginError("the plug-in speaks another interface version: " + file.string());
  updater->plugin_ = plugin;

  updater->bridge_ = std::make_shared<Bridge>();
  updater->bridge_->delegate = std::move(delegate);
  updater->bridge_->host = VelmoriaUpdaterHost{VELMORIA_UPDATER_ABI_VERSION, updater->bridge_.get(),
                                               &postponeRelaunch, &relaunch, &post};
  updater->updater_ = plugin->create(&updater->bridge_->host);
  if (updater->updater_ == nullptr) throw UpdaterPluginError("the plug-in made no updater: " + file.string());
  logger().info("Updates through the plug-in " + file.string());
  return updater;
}

PluginUpdater::~PluginUpdater() {
  // The plug-in's destroy joins its threads, which may still call post until then, so the bridge
  // must outlive it. Dropping the bridge next turns work still queued into no-ops, and the library
  // goes last because destroy is code inside it.
  if (updater_ != nullptr) plugin_->destroy(updater_);
  bridge_.reset();
  if (library_ != nullptr) ::dlclose(library_);
}

void PluginUpdater::startUpdater() {
  // No null check is needed: open hands out an object only after both pointers are set.
  plugin_->start(updater_);
}

void PluginUpdater::checkForUpdates() {
  plugin_->checkForUpdates(updater_);
}

std::unique_ptr<Updater> loadUpdater(const std::optional<std::filesystem::path>& path,
                                     UpdaterDelegate delegate) {
  if (!path || path->empty()) return std::make_unique<NullUpdater>();
  try {
    return PluginUpdater::open(*path, std::move(delegate));
  } catch (const UpdaterPluginError& error) {
    // A plug-in that is refused costs the application its updates, not its launch. Other kinds of
    // exception pass through to the caller.
    logger().warning(std::string("No software updates: ") + error.what());
    return std::make_unique<NullUpdater>();
  }
}

}  // namespace velmoria::platform
