/*
 * Turns an exception leaving a task into a log line: runAtQueueBoundary catches it, and taskThrew
 * rethrows it to read its message.
 */
#include "VelmoriaPlatform/Dispatch/QueueBoundary.h"

#include <cstdlib>
#include <exception>

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

void taskThrew(const std::string& label) {
  std::string what = "an exception of unknown type";
  try {
    // With no exception being handled, a bare throw calls std::terminate.
    throw;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  Logger("dispatch").error("A task on queue \"" + label + "\" threw: " + what);
#ifndef NDEBUG
  std::abort();
#endif
}

void runAtQueueBoundary(const std::string& label, const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    taskThrew(label);
  }
}

}  // namespace velmoria::platform
