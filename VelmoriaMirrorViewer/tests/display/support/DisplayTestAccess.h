#pragma once

#include <functional>
#include <string>
#include <vector>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"

namespace velmoria {

// Drives a controller as its session, its layer and its timers would,
// without a session: the reactions run as the main-thread work would run
// them after the attempt check.
struct MirrorDisplay::TestAccess {
  // A new attempt (as beginSession makes it) whose input goes to `transmit`.
  static void beginAttempt(MirrorDisplay& display, std::function<void(const MirrorInputEvent&)> transmit) {
    display.beginSession(false);
    display.transmit_ = std::move(transmit);
  }
  // The attempt's transport connected, the picture has a size and is shown.
  static void showPicture(MirrorDisplay& display, MirrorContentSize size = {320, 240}) {
    transportConnected(display);
    display.contentSizeChanged(size);
    display.readinessChanged(true);
  }
  static void transportConnected(MirrorDisplay& display) {
    display.isTransportConnected_.set(true);
    display.evaluateScreen();
  }
  static void contentSize(MirrorDisplay& display, MirrorContentSize size) {
    display.contentSizeChanged(size);
  }
  static void readiness(MirrorDisplay& display, bool ready) { display.readinessChanged(ready); }
  static void control(MirrorDisplay& display, bool granted) { display.applyControl(granted); }
  static void volume(MirrorDisplay& display, const MirrorVolumeMessage& message) {
    display.applyVolumeMessage(message);
  }
  static void clipboardCapability(MirrorDisplay& display, ViewerClipboardSession::HostCapability capability) {
    display.applyClipboardCapability(capability);
  }
  static void displays(MirrorDisplay& display, const MirrorDisplayList& list) { display.applyDisplays(list); }
  static void showPair(MirrorDisplay& display, const MirrorDevicePair& pair) { display.pair_.set(pair); }
  static void setSwitching(MirrorDisplay& display, std::optional<MirrorDisplayChoice> choice) {
    display.switching_.set(std::move(choice));
  }
  static void setRequested(MirrorDisplay& display, const MirrorDisplayChoice& choice) {
    display.choices_.setRequested(choice);
  }
  static const MirrorDisplayChoices& choices(const MirrorDisplay& display) { return display.choices_; }
  static std::optional<std::uint64_t> sessionID(const MirrorDisplay& display) { return display.sessionID_; }
  static const std::optional<Bytes>& viewingPair(const MirrorDisplay& display) {
    return display.viewingPair_;
  }
  static bool inBackground(const MirrorDisplay& display) { return display.inBackground_; }
  static bool screenDeadlineRunning(const MirrorDisplay& display) {
    return display.screenDeadline_ && display.screenDeadline_->isPending();
  }
};

}  // namespace velmoria
