/*
 * Creates a display controller and ties it to its input view, the main queue and the sleep
 * notices. create checks the required services, constructs the object, lists it among the live
 * displays and then runs prepare. That step is separate because weak_from_this gives an empty
 * pointer until a shared_ptr owns the object. The handlers and hops made here hold the controller
 * weakly, so they do not keep it alive.
 */
#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

#include <algorithm>
#include <stdexcept>

#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirrorViewer/Display/MirrorLiveDisplays.h"
#include "VelmoriaMirrorViewer/Sleep/MirrorDisplaySleepObservation.h"
#include "VelmoriaPlatform/Desktop/HostName.h"
#include "VelmoriaPlatform/Dispatch/MainQueue.h"
#include "VelmoriaPlatform/Power/SleepNotices.h"

namespace velmoria {

std::pair<std::optional<std::uint8_t>, std::optional<std::string>> MirrorDisplay::thisComputer() {
  const std::optional<MirrorMacForm> form = currentMacForm();
  const std::uint8_t formByte = form ? static_cast<std::uint8_t>(*form) : 0;
  return {formByte, platform::localHostName()};
}

std::shared_ptr<MirrorDisplay> MirrorDisplay::create(Parameters parameters) {
  if (!parameters.input) throw std::invalid_argument("MirrorDisplay needs an input surface");
  if (!parameters.timers) throw std::invalid_argument("MirrorDisplay needs main-thread timers");
  // Uses new directly because the constructor is private and out of reach for std::make_shared.
  std::shared_ptr<MirrorDisplay> display(new MirrorDisplay(std::move(parameters)));
  MirrorLiveDisplays::add(display);
  display->prepare();
  return display;
}

// The initialisers read parameters_, not the argument it was moved from. This relies on the order
// of the members in the class, where parameters_ stands first and attempt_, which needs input_ and
// mainQueue_, last.
MirrorDisplay::MirrorDisplay(Parameters parameters)
    : parameters_(std::move(parameters)),
      input_(parameters_.input),
      mainQueue_(parameters_.mainQueue ? parameters_.mainQueue : platform::MainQueue::current()),
      attempt_(registrar_, *this,
               {.input = input_,
                .timers = parameters_.timers,
                .mainQueue = mainQueue_,
                .makeSession = parameters_.makeSession,
                .screenTimeout = parameters_.screenTimeout}) {
  // Checked here rather than in create, since the fallback to the current queue is worked out in
  // the initialisers and may yield none.
  if (!mainQueue_) throw std::invalid_argument("MirrorDisplay needs a main queue");
}

// The set-up that ends creation: the input view's way back, the keyboard and
// pointer flags, and the sleep observation.
void MirrorDisplay::prepare() {
  input_->setDisplay(weak_from_this());
  keyboard_.keyboardAttached();
  hasPointerDevice_.set(true);
  // Without available notices no observation is made, and willSleep and didWake run only if
  // someone calls them directly.
  if (parameters_.sleepNotices && parameters_.sleepNotices->isAvailable()) {
    const std::weak_ptr<MirrorDisplay> weak = weak_from_this();
    MirrorDisplaySleepObservation::Handlers handlers;
    handlers.willSleep = [weak](std::shared_ptr<platform::SleepHold> hold) {
      if (const auto display = weak.lock()) display->willSleep(std::move(hold));
    };
    handlers.didWake = [weak] {
      if (const auto display = weak.lock()) display->didWake();
    };
    sleepObservation_ = std::make_unique<MirrorDisplaySleepObservation>(*parameters_.sleepNotices, mainQueue_,
                                                                        std::move(handlers));
  }
}

MirrorDisplay::~MirrorDisplay() {
  // Nothing the sleep notices report may reach a controller that is going;
  // the attempt stops its session and its layer's reports as it goes.
  sleepObservation_.reset();
}

std::optional<Bytes> MirrorDisplay::shownPairID() const {
  if (!pair_->has_value()) return std::nullopt;
  return (*pair_)->id;
}

// Work given to the hop runs later on the main queue, or not at all if the controller has gone, so
// callers must not count on it. While it runs the controller stays alive, which lets the work use
// it freely.
MirrorDisplay::MainHop MirrorDisplay::mainHop() {
  return [weak = weak_from_this(), queue = mainQueue_](std::function<void()> work) {
    queue->post([weak, work = std::move(work)] {
      // Held while the work runs.
      const auto display = weak.lock();
      if (!display) return;
      work();
    });
  };
}

}  // namespace velmoria
