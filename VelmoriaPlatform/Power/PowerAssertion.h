#pragma once

#include <memory>
#include <string>

#include "VelmoriaPlatform/Power/PowerBuses.h"

namespace velmoria::platform {

// Keeps the machine from going to sleep when idle, for as long as it lives:
// logind's "sleep:idle" inhibitor lock in "block" mode on the system bus, and
// the desktop screen saver's inhibition (org.freedesktop.ScreenSaver) on the
// session bus where one runs. Either alone is enough; failures are only
// logged at debug.
//
// Every call blocks on D-Bus (each answer is awaited for a few seconds at
// most). Used from one thread at a time.
class PowerAssertion {
 public:
  struct Options {
    PowerBuses buses;
    std::string name = "Velmoria Remote";
    std::string reason = "Sharing this screen";
  };

  // None when neither logind nor a screen saver took the assertion.
  static std::unique_ptr<PowerAssertion> preventIdleSleep(const Options& options);

  // Gives both back.
  ~PowerAssertion();
  PowerAssertion(const PowerAssertion&) = delete;
  PowerAssertion& operator=(const PowerAssertion&) = delete;

 private:
  struct Held;
  explicit PowerAssertion(std::unique_ptr<Held> held);

  std::unique_ptr<Held> held_;
};

}  // namespace velmoria::platform
