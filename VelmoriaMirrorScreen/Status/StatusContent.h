#pragma once

#include <QString>

#include <optional>
#include <string_view>

#include "VelmoriaMirrorScreen/Screen/MirrorScreenFailure.h"

namespace velmoria::screen {

// The connection phase as the status views see it.
enum class StatusPhase { idle, connecting, connected, failed, ended };

// Everything the status views read: the screen's inputs and the display
// controller's state and flags.
struct StatusFacts {
  std::optional<MirrorScreenFailure> failure;
  bool isPreparing = false;
  bool canReconnect = false;
  std::optional<QString> unreachableMessage;
  StatusPhase phase = StatusPhase::idle;
  bool isTransportConnected = false;
  bool isMacBusy = false;
  bool isPairForgotten = false;
  bool didTimeOutWaitingForScreen = false;
  bool isSwitching = false;  // the controller holds a switch choice
  // What the connection waits for is the keyring, which asks to be
  // unlocked (a finished pairing being saved).
  bool isWaitingForKeyring = false;
};

// The picture shows: no failure, not preparing, connected.
bool showsVideo(const StatusFacts& facts);
// The picture shows, or a switch that replaces a live picture is under way.
bool isActive(const StatusFacts& facts);

// What covers the picture.
enum class StatusOverlay { switchingSpinner, nothing, statusView };
StatusOverlay statusOverlay(const StatusFacts& facts);

// The status view's content: a spinner with a label and Cancel, or a problem
// panel, or nothing (connected).
struct StatusContent {
  enum class Kind { connecting, problem, none };
  Kind kind = Kind::none;
  std::string_view connectingLabel;  // key, for `connecting`
  std::string_view titleKey;         // key, for `problem`
  QString symbol;
  QString message;  // text, for `problem`
  bool canRetry = false;

  bool operator==(const StatusContent&) const = default;
};
StatusContent statusContent(const StatusFacts& facts);

}  // namespace velmoria::screen
