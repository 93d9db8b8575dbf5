#pragma once

#include <functional>

namespace velmoria::platform {
class AutostartEntry;
class DesktopOpener;
}  // namespace velmoria::platform

namespace velmoria {

// Whether the application opens at login, and turning that on or off: a
// plain value of four callbacks that reach the platform, which keeps the
// registration (this value keeps no state). By default the platform is the
// desktop's XDG autostart: registering writes the application's autostart
// entry, unregistering removes it, and the settings are the autostart
// folder, shown in the file manager. Approval is never asked for there.
// Main thread.
struct LoginItem {
  // The platform's answer; the numbers are the raw values any status is
  // read as, so a value outside the four can occur.
  enum class Status : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

  std::function<Status()> status;
  // Both may throw; setEnabled() drops the error.
  std::function<void()> registerItem;
  std::function<void()> unregister;
  std::function<void()> openSettings;

  // The application's autostart entry in the standard folder, starting this
  // executable, and the desktop's file manager.
  LoginItem();
  // The same for another entry and opener (tests).
  LoginItem(const platform::AutostartEntry& entry, const platform::DesktopOpener& opener);
  LoginItem(std::function<Status()> status, std::function<void()> registerItem,
            std::function<void()> unregister, std::function<void()> openSettings);

  // Enabled, or registered and waiting for approval.
  bool isEnabled() const;
  bool needsApproval() const;
  // Registers (opening the settings when the registration waits for
  // approval) or unregisters, dropping any error; gives isEnabled() as read
  // afterwards.
  bool setEnabled(bool on) const;
};

}  // namespace velmoria
