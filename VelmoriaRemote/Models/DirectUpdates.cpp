/*
 * Creates the updater on first use and holds back its relaunch while the application may not quit.
 * The updater asks postponeRelaunch() through its delegate; a postponed relaunch is kept in a
 * timer callback that looks again at each interval until quitting is allowed. A counter, wait_,
 * marks which wait is current, so a callback from an older one does nothing.
 */
#include "VelmoriaRemote/Models/DirectUpdates.h"

#include <filesystem>
#include <optional>

#include "VelmoriaPlatform/App/MainTimers.h"
#include "VelmoriaPlatform/Defaults/Defaults.h"
#include "VelmoriaPlatform/Updates/PluginUpdater.h"

namespace velmoria {

std::shared_ptr<DirectUpdates> DirectUpdates::create(CanQuit canQuit, Services services) {
  // Shared ownership is needed from the start, because weak_from_this() supplies the pointers that
  // the delegate and timer callbacks hold.
  return std::shared_ptr<DirectUpdates>(new DirectUpdates(std::move(canQuit), std::move(services)));
}

DirectUpdates::DirectUpdates(CanQuit canQuit, Services services)
    : canQuit_(std::move(canQuit)), services_(std::move(services)) {}

DirectUpdates::~DirectUpdates() {
  // The updater goes first: it calls the gate until it is destroyed.
  controller_.reset();
  cancelWait();
}

DirectUpdates::MakeUpdater DirectUpdates::pluginFromDefaults(
    std::shared_ptr<const platform::Defaults> defaults) {
  return [defaults = std::move(defaults)](platform::UpdaterDelegate delegate) {
    std::optional<std::filesystem::path> path;
    if (defaults) {
      // Read when the updater is made, not when this function is called; without defaults or a
      // stored value the path stays empty.
      if (std::optional<std::string> named = defaults->stringValue(pluginKey)) path = *named;
    }
    return platform::loadUpdater(path, std::move(delegate));
  };
}

platform::Updater& DirectUpdates::controller() {
  if (!controller_) {
    std::weak_ptr<DirectUpdates> weak = weak_from_this();
    platform::UpdaterDelegate delegate{[weak](std::function<void()> relaunch) {
                                         const auto self = weak.lock();
                                         return self && self->postponeRelaunch(std::move(relaunch));
                                       },
                                       services_.relaunchApplication, services_.main};
    if (services_.makeUpdater) controller_ = services_.makeUpdater(std::move(delegate));
    // A missing factory or a null result ends in the null updater, so callers can always use the
    // reference.
    if (!controller_) controller_ = std::make_unique<platform::NullUpdater>();
  }
  return *controller_;
}

bool DirectUpdates::hasUpdater() {
  // Asking this creates the updater if none exists yet.
  return dynamic_cast<platform::NullUpdater*>(&controller()) == nullptr;
}

bool DirectUpdates::postponeRelaunch(std::function<void()> relaunch) {
  // An earlier wait goes in either case: left running, it would relaunch a
  // second time after the updater was let through now.
  cancelWait();
  // False lets the updater relaunch now; with no canQuit_ set, quitting counts as allowed.
  if (!canQuit_ || canQuit_()) return false;
  scheduleLook(++wait_, std::move(relaunch));
  return true;
}

void DirectUpdates::scheduleLook(std::uint64_t wait, std::function<void()> relaunch) {
  if (!services_.timers) return;
  std::weak_ptr<DirectUpdates> weak = weak_from_this();
  waiting_ = services_.timers->after(recheckInterval, [weak, wait, relaunch = std::move(relaunch)]() mutable {
    const auto self = weak.lock();
    // Starting from wait_ 0, a postponement cancels (1) and schedules with 2; a later cancel makes
    // it 3, so a callback still carrying 2 stops here.
    if (!self || self->wait_ != wait) return;
    if (self->canQuit_ && !self->canQuit_()) {
      // Keeps the same number, since this is still the same wait.
      self->scheduleLook(wait, std::move(relaunch));
      return;
    }
    self->waiting_.reset();
    // Ends this wait before relaunching, so no other callback with its number can relaunch again.
    ++self->wait_;
    if (relaunch) relaunch();
  });
}

void DirectUpdates::cancelWait() {
  waiting_.reset();
  ++wait_;
}

}  // namespace velmoria
