/*
 * Repeated updates with the same value neither stack assertions nor give one back twice.
 */
#include "VelmoriaRemote/Models/SleepBlocker.h"

namespace velmoria {

void SleepBlocker::update(bool active) {
  if (active && !assertion_) {
    assertion_ = platform::PowerAssertion::preventIdleSleep(options_);
  } else if (!active) {
    assertion_.reset();
  }
}

}  // namespace velmoria
