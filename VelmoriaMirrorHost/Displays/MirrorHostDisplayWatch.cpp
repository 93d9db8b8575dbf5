/*
 * Adapts MirrorDisplayWatcher to the MirrorHostDisplayWatch interface by forwarding both calls to
 * the watcher it holds.
 */
#include "VelmoriaMirrorHost/Displays/MirrorHostDisplayWatch.h"

#include <utility>

#include "VelmoriaMirrorHost/Displays/MirrorDisplayWatcher.h"

namespace velmoria {

namespace {

class SystemDisplayWatch final : public MirrorHostDisplayWatch {
 public:
  explicit SystemDisplayWatch(std::shared_ptr<MirrorDisplayWatcher> watcher) : watcher_(std::move(watcher)) {}
  bool registered() const override { return watcher_->registered(); }
  void unregister() override { watcher_->unregister(); }

 private:
  const std::shared_ptr<MirrorDisplayWatcher> watcher_;
};

}  // namespace

MirrorHostDisplayWatch::Make MirrorHostDisplayWatch::displayWatchers(
    std::shared_ptr<platform::XConnectionService> x) {
  // The returned factory shares ownership of the service, which therefore outlives the call that
  // made the factory. Each use moves its two callbacks into a new watcher.
  return [x = std::move(x)](Callback changed, Callback began) -> std::shared_ptr<MirrorHostDisplayWatch> {
    return std::make_shared<SystemDisplayWatch>(
        MirrorDisplayWatcher::create(std::move(changed), std::move(began), *x));
  };
}

}  // namespace velmoria
