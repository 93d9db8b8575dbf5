#pragma once

#include <functional>
#include <memory>

namespace velmoria::platform {

class MainQueue;

// The software updater the application drives: started once at launch, then
// on its own schedule; checked by hand from the menu. Main thread only.
class Updater {
 public:
  virtual ~Updater() = default;

  virtual void startUpdater() = 0;
  virtual void checkForUpdates() = 0;
};

// What an updater asks of the application.
struct UpdaterDelegate {
  // Whether relaunching for an update must wait (true) or may happen now
  // (false). When it must wait, the application calls `resume` once, on the
  // main thread, when the relaunch may go ahead, or never. Main thread.
  std::function<bool(std::function<void()> resume)> postponeRelaunch;
  // Starts the application anew once this process has ended, and quits.
  std::function<void()> relaunchApplication;
  // Where an updater's own threads hand work to the main thread.
  std::shared_ptr<MainQueue> main;
};

// The updater when none is installed: it never finds an update, so it never
// asks to relaunch.
class NullUpdater : public Updater {
 public:
  void startUpdater() override {}
  void checkForUpdates() override {}
};

}  // namespace velmoria::platform
