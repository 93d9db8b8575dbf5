#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "VelmoriaPlatform/Updates/Updater.h"

namespace velmoria::platform {
class Defaults;
class MainQueue;
class MainTimer;
class MainTimers;
}  // namespace velmoria::platform

namespace velmoria {

// The gate between the software updater and a relaunch: relaunching drops
// every connection, so the updater may relaunch the application only while
// `canQuit` holds (no viewer connected to this computer, no connection of
// the viewer window to another one). Asked while it does not, the gate
// postpones the relaunch and looks again every 2 s, letting it go ahead at
// the first look that finds the application free to quit.
//
// Main thread only; the waits run on the main thread's timers and hold the
// gate weakly. The application owns it for the life of the process.
class DirectUpdates : public std::enable_shared_from_this<DirectUpdates> {
 public:
  using CanQuit = std::function<bool()>;
  using MakeUpdater = std::function<std::unique_ptr<platform::Updater>(platform::UpdaterDelegate)>;

  // The user-defaults key that names the updater plug-in (an absolute
  // path). Absent: no updates.
  static constexpr const char* pluginKey = "updaterPlugin";
  static constexpr std::chrono::seconds recheckInterval{2};

  struct Services {
    std::shared_ptr<platform::MainTimers> timers;
    // Where the updater's own threads hand work to the main thread.
    std::shared_ptr<platform::MainQueue> main;
    // Makes the updater, with this gate's delegate; made once, on first use.
    MakeUpdater makeUpdater;
    // Starts the application anew once it has ended, then quits it
    // (relaunchApplication).
    std::function<void()> relaunchApplication;
  };

  // Touches no updater yet.
  static std::shared_ptr<DirectUpdates> create(CanQuit canQuit, Services services);
  ~DirectUpdates();
  DirectUpdates(const DirectUpdates&) = delete;
  DirectUpdates& operator=(const DirectUpdates&) = delete;

  // The plug-in that `defaults` names under pluginKey, read when the updater
  // is made; a NullUpdater when none is named or it cannot be used.
  static MakeUpdater pluginFromDefaults(std::shared_ptr<const platform::Defaults> defaults);

  // The updater, made by the first call (not started: the application
  // starts it once, at launch) and kept from then on.
  platform::Updater& controller();
  // Whether a real updater is there (a plug-in was loaded): without one the
  // menus offer no update check.
  bool hasUpdater();
  // The menu's "check for updates"; works whether or not a relaunch waits.
  void checkForUpdates() { controller().checkForUpdates(); }

  // The updater's question before it relaunches: false when the application
  // may quit now (the updater goes ahead), true when it must wait; then
  // `relaunch` is invoked once, at the first 2 s look that finds the
  // application free to quit. A newer question replaces the wait of an
  // earlier one, whose `relaunch` is then never invoked, also when the
  // newer one is let through at once.
  bool postponeRelaunch(std::function<void()> relaunch);
  bool isWaiting() const { return waiting_ != nullptr; }

 private:
  DirectUpdates(CanQuit canQuit, Services services);
  void scheduleLook(std::uint64_t wait, std::function<void()> relaunch);
  void cancelWait();

  const CanQuit canQuit_;
  Services services_;
  std::unique_ptr<platform::MainTimer> waiting_;
  // Each wait has its own number; a look of a wait that was replaced does
  // nothing.
  std::uint64_t wait_ = 0;
  std::unique_ptr<platform::Updater> controller_;
};

}  // namespace velmoria
