/*
 * Relies on isCurrent() to tell whether the caller runs on `queue`, which must still be alive
 * because its label goes into the report.
 */
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"

#include <cstdlib>
#include <string>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

void checkDestroyedOnQueue(const DispatchQueue& queue, std::string_view name) {
  if (queue.isCurrent()) return;
  Logger("dispatch").error(std::string(name) + " destroyed off its queue \"" + queue.label() + "\"");
#ifndef NDEBUG
  std::abort();
#endif
}

}  // namespace velmoria::platform
