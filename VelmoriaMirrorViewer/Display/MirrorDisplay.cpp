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
  hasHardwareKeyboard_.set(true);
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

bool MirrorDisplay::hostLacksInputSupport() const {
  return volumeSupport_->has_value() && !(*volumeSupport_)->contains(MirrorVolumeSupport::allowed);
}

bool MirrorDisplay::canPerformVolume(MirrorVolumeAction action) const {
  return *role_ == Role::control && volumeSupport_->has_value() && (*volumeSupport_)->allows(action);
}

std::optional<MirrorDisplayChoice> MirrorDisplay::activeChoice() const {
  if (switching_->has_value()) return *switching_;
  if (!displays_->has_value()) return std::nullopt;
  const MirrorDisplayList& list = **displays_;
  if (list.isShowingAll) return MirrorDisplayChoice::all();
  return MirrorDisplayChoice::display(list.current);
}

bool MirrorDisplay::canSwitchDisplays() const {
  return pair_->has_value() && displays_->has_value() && (*displays_)->displays.size() > 1;
}

bool MirrorDisplay::canShowAll() const {
  return pair_->has_value() && displays_->has_value() && (*displays_)->canShowAll;
}

bool MirrorDisplay::canUseClipboard() const {
  return *role_ == Role::control &&
         *clipboardCapability_ == ViewerClipboardSession::HostCapability::available;
}

bool MirrorDisplay::isClipboardRevoked() const {
  return *clipboardCapability_ == ViewerClipboardSession::HostCapability::revoked;
}

}  // namespace velmoria
