#pragma once

#include <string>

#include "VelmoriaPlatform/Dispatch/MainQueue.h"

namespace velmoria {

// The main queue of the application: work posted from any thread runs in
// Qt's event loop on the application's thread, in posting order. Work
// posted once the application object has gone is dropped. Create it after
// the Qt application.
//
// Its tasks run inside the same boundary as a DispatchQueue's: an exception
// that leaves one is logged with the queue's label and aborts a debug build;
// a release build drops that task and runs the next.
class QtMainQueue : public platform::MainQueue {
 public:
  explicit QtMainQueue(std::string label = "main");

  void post(std::function<void()> work) override;
  bool isMainThread() const override;

  const std::string& label() const { return label_; }

 private:
  const std::string label_;
};

}  // namespace velmoria
