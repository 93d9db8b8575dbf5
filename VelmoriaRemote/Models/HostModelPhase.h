#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmoria {

// Where sharing stands, as the main window, the menu and the add-device sheet
// show it. Two phases are equal when they are the same case and, for
// `waiting`, carry the same link. The link holds the invitation's secret
// key: it is shown to the user and never logged (describe() leaves it out).
struct HostModelPhase {
  enum class Case : std::uint8_t {
    waiting,               // an invitation is open and `link` is shown
    off,                   // sharing is switched off
    loading,               // sharing is on; the paired devices are being read from the keychain
    ready,                 // sharing is on; no invitation is open
    opening,               // an invitation is being opened
    needsScreenRecording,  // sharing is on but the screen cannot be captured
    noNetwork,             // the last invitation failed: no usable address
    failed,                // the paired devices could not be read, or the invitation failed otherwise
  };

  Case value = Case::off;
  std::string link;  // the invitation link; empty unless `waiting`

  static HostModelPhase waiting(std::string link) { return {Case::waiting, std::move(link)}; }
  static HostModelPhase off() { return {Case::off, {}}; }
  static HostModelPhase loading() { return {Case::loading, {}}; }
  static HostModelPhase ready() { return {Case::ready, {}}; }
  static HostModelPhase opening() { return {Case::opening, {}}; }
  static HostModelPhase needsScreenRecording() { return {Case::needsScreenRecording, {}}; }
  static HostModelPhase noNetwork() { return {Case::noNetwork, {}}; }
  static HostModelPhase failed() { return {Case::failed, {}}; }

  bool isWaiting() const { return value == Case::waiting; }
  // The case's name, for logs and test messages; never the link.
  std::string_view describe() const;

  bool operator==(const HostModelPhase&) const = default;
};

}  // namespace velmoria
