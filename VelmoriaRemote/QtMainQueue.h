#pragma once

#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

// The main queue of the application: work posted from any thread runs in
// Qt's event loop on the application's thread, in posting order. Work
// posted once the application object has gone is dropped. Create it after
// the Qt application.
class QtMainQueue : public platform::MainQueue {
 public:
  void post(std::function<void()> work) override;
  bool isMainThread() const override;
};

}  // namespace velmoria
