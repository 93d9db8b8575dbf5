#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

#include <algorithm>
#include <stdexcept>

#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirrorViewer/Display/MirrorDisplayReadinessObservation.h"
#include "VelmoriaMirrorViewer/Display/MirrorLiveDisplays.h"
#include "VelmoriaMirrorViewer/Sleep/MirrorDisplaySleepObservation.h"
#include "VelmoriaPlatform/App/MainTimers.h"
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
  std::shared_ptr<MirrorDisplay> display(new MirrorDisplay(std::move(parameters)));
  MirrorLiveDisplays::add(display);
  display->prepare();
  return display;
}

MirrorDisplay::MirrorDisplay(Parameters parameters)
    : parameters_(std::move(parameters)),
      input_(parameters_.input),
      mainQueue_(parameters_.mainQueue ? parameters_.mainQueue : platform::MainQueue::current()) {
  if (!mainQueue_) throw std::invalid_argument("MirrorDisplay needs a main queue");
}

// The set-up that ends creation: the input view's way back, the keyboard and
// pointer flags, and the sleep observation.
void MirrorDisplay::prepare() {
  input_->setDisplay(weak_from_this());
  keyboard_.keyboardAttached();
  hasPointerDevice_.set(true);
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
  // Nothing the session or the layer reports may reach a controller that is
  // going: stop them before the fields go.
  sleepObservation_.reset();
  readinessObservation_.reset();
  screenDeadline_.reset();
  if (session_) session_->stop();
}

MirrorDisplay::OnMain MirrorDisplay::onMain(std::optional<std::uint64_t> id) {
  return [weak = weak_from_this(), queue = mainQueue_, id](std::function<void(MirrorDisplay&)> work) {
    queue->post([weak, id, work = std::move(work)] {
      const auto display = weak.lock();
      // Two absent identifiers count as equal; an absent and a present one do not.
      if (!display || display->sessionID_ != id) return;
      work(*display);
    });
  };
}

void MirrorDisplay::transmit(const MirrorInputEvent& event) {
  if (transmit_) transmit_(event);
}

std::optional<Bytes> MirrorDisplay::shownPairID() const {
  if (!pair_->has_value()) return std::nullopt;
  return (*pair_)->id;
}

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
