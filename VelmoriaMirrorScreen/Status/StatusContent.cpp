/*
 * Turns a StatusFacts value into what the screen shows, without state or side effects.
 * showsVideo() feeds isActive(), and both feed statusOverlay(), which picks the layer over the
 * picture; statusContent() then words the status view. Throughout, a failure and preparing outrank
 * the connection phase.
 */
#include "VelmoriaMirrorScreen/Status/StatusContent.h"

#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

namespace {

// The label is stored as a view, so the key must outlive the content; the callers pass string
// literals.
StatusContent connecting(std::string_view label) {
  StatusContent content;
  content.kind = StatusContent::Kind::connecting;
  content.connectingLabel = label;
  return content;
}

StatusContent problem(std::string_view title, const char* symbol, QString message, bool canRetry) {
  StatusContent content;
  content.kind = StatusContent::Kind::problem;
  content.titleKey = title;
  content.symbol = QString::fromLatin1(symbol);
  content.message = std::move(message);
  content.canRetry = canRetry;
  return content;
}

}  // namespace

bool showsVideo(const StatusFacts& facts) {
  return !facts.failure && !facts.isPreparing && facts.phase == StatusPhase::connected;
}

bool isActive(const StatusFacts& facts) {
  // The second half keeps the screen active when a switch takes the phase away from connected.
  return showsVideo(facts) || (!facts.failure && !facts.isPreparing && facts.isSwitching);
}

StatusOverlay statusOverlay(const StatusFacts& facts) {
  // Switching is tested first because a connected display that is switching also satisfies
  // showsVideo(). With a failure or while preparing, isActive() is false and the status view wins
  // over the spinner.
  if (isActive(facts) && facts.isSwitching) return StatusOverlay::switchingSpinner;
  if (showsVideo(facts)) return StatusOverlay::nothing;
  return StatusOverlay::statusView;
}

StatusContent statusContent(const StatusFacts& facts) {
  if (facts.failure)
    return problem("viewingFailedTitle", "wifi.exclamationmark", facts.failure->message,
                   facts.failure->canRetry);
  if (facts.isPreparing) return connecting("viewingConnecting");
  switch (facts.phase) {
    // Idle reads as connecting, so no separate state shows before the start.
    case StatusPhase::idle:
    case StatusPhase::connecting:
      if (facts.isWaitingForKeyring) return connecting("viewingWaitingForKeyring");
      return connecting(facts.isTransportConnected ? "viewingWaitingForScreen" : "viewingConnecting");
    case StatusPhase::connected:
      return {};
    case StatusPhase::failed:
      // Busy outranks forgotten, and only a forgotten pairing offers no retry in this phase.
      if (facts.isMacBusy) return problem("viewingBusyTitle", "person.2", screenText("viewingBusy"), true);
      if (facts.isPairForgotten)
        return problem("viewingForgottenTitle", "laptopcomputer.slash", screenText("viewingForgotten"),
                       false);
      return problem("viewingFailedTitle", "wifi.exclamationmark",
                     facts.unreachableMessage.value_or(screenText("viewingFailed")), true);
    case StatusPhase::ended:
      // The timeout changes only the title; canReconnect picks both the message and whether Retry
      // appears.
      return problem(facts.didTimeOutWaitingForScreen ? "viewingScreenTimeoutTitle" : "viewingEndedTitle",
                     "display.trianglebadge.exclamationmark",
                     screenText(facts.canReconnect ? "viewingEndedPaired" : "viewingEnded"),
                     facts.canReconnect);
  }
  return {};
}

}  // namespace velmoria::screen
