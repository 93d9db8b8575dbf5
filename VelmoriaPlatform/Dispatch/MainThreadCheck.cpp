/*
 * Judges the thread by the queue passed in rather than by MainQueue::current(), so a TestMainLoop
 * that was never installed works too.
 */
#include "VelmoriaPlatform/Dispatch/MainThreadCheck.h"

#include <cstdlib>
#include <string>

#include "VelmoriaPlatform/Support/Log.h"

namespace velmoria::platform {

void checkDestroyedOnMain(const MainQueue& main, std::string_view name) {
  if (main.isMainThread()) return;
  Logger("dispatch").error(std::string(name) + " destroyed off the main thread");
#ifndef NDEBUG
  std::abort();
#endif
}

}  // namespace velmoria::platform
