/*
 * Wraps the two handlers so that an empty one is skipped, and subscribes them with an executor
 * that posts their work to the main queue.
 */
#include "VelmoriaMirrorViewer/Sleep/MirrorDisplaySleepObservation.h"

#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

MirrorDisplaySleepObservation::MirrorDisplaySleepObservation(platform::SleepNotices& notices,
                                                             std::shared_ptr<platform::MainQueue> mainQueue,
                                                             Handlers handlers) {
  platform::SleepNotices::Handlers forward;
  forward.willSleep = [willSleep = std::move(handlers.willSleep)](std::shared_ptr<platform::SleepHold> hold) {
    // The hold is passed on rather than copied, so this wrapper keeps no share that would outlast
    // the handler's.
    if (willSleep) willSleep(std::move(hold));
  };
  forward.didWake = [didWake = std::move(handlers.didWake)] {
    if (didWake) didWake();
  };
  subscription_ = notices.subscribe(
      std::move(forward),
      [mainQueue = std::move(mainQueue)](std::function<void()> work) { mainQueue->post(std::move(work)); });
}

}  // namespace velmoria
