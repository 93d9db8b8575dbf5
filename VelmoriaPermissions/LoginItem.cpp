/*
 * Turns opening at login on or off through four replaceable callbacks and reads the outcome back
 * from the platform. The constructors bind the callbacks to an autostart entry or take them from
 * the caller. setEnabled() changes the registration, logs a failure and then asks status() again,
 * so its answer is the platform's and not the requested value.
 */
#include "VelmoriaPermissions/LoginItem.h"

#include <exception>
#include <string>

#include "VelmoriaPlatform/Defaults/AtomicFile.h"
#include "VelmoriaPlatform/Desktop/AutostartEntry.h"
#include "VelmoriaPlatform/Desktop/DesktopOpener.h"
#include "VelmoriaPlatform/Desktop/DetachedProcess.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria {
namespace {

const platform::Logger& logger() {
  static const platform::Logger log("login-item");
  return log;
}

}  // namespace

LoginItem::LoginItem() : LoginItem(platform::AutostartEntry::standard(), platform::DesktopOpener()) {}

// The callbacks capture copies of the entry and opener, so they stay usable after the arguments
// are gone.
LoginItem::LoginItem(const platform::AutostartEntry& entry, const platform::DesktopOpener& opener)
    : status([entry] { return entry.isEnabled() ? Status::enabled : Status::notRegistered; }),
      registerItem([entry] { entry.write(platform::currentExecutable()); }),
      unregister([entry] { entry.remove(); }),
      openSettings([folder = entry.file().parent_path(), opener] {
        // The folder may not exist before the first registration.
        try {
          platform::createFolders(folder);
        } catch (const std::exception& error) {
          // A failure here is only logged; opening the folder is still attempted.
          logger().warning(std::string("Cannot make the autostart folder: ") + error.what());
        }
        opener.openFolder(folder);
      }) {}

LoginItem::LoginItem(std::function<Status()> status, std::function<void()> registerItem,
                     std::function<void()> unregister, std::function<void()> openSettings)
    : status(std::move(status)),
      registerItem(std::move(registerItem)),
      unregister(std::move(unregister)),
      openSettings(std::move(openSettings)) {}

bool LoginItem::isEnabled() const {
  // Read once so that both comparisons judge the same answer.
  const Status now = status();
  return now == Status::enabled || now == Status::requiresApproval;
}

bool LoginItem::needsApproval() const {
  return status() == Status::requiresApproval;
}

bool LoginItem::setEnabled(bool on) const {
  try {
    if (on) {
      registerItem();
    } else {
      unregister();
    }
  } catch (const std::exception& error) {
    // Shows as the status read below.
    logger().warning(std::string(on ? "Cannot open at login: " : "Cannot stop opening at login: ") +
                     error.what());
  }
  // Checked only when turning on. If registering failed and the status is still notRegistered, no
  // settings open and setEnabled(true) returns false.
  if (on && status() == Status::requiresApproval) openSettings();
  return isEnabled();
}

}  // namespace velmoria
