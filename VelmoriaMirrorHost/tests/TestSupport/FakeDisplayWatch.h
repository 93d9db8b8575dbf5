#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "VelmoriaMirrorHost/Displays/MirrorHostDisplayWatch.h"

namespace velmoria::hosttest {

// Display watchers the test notifies by hand, as the watcher thread would.
class FakeDisplayWatches {
 public:
  // Watchers made from now on say whether they registered.
  bool registers = true;

  MirrorHostDisplayWatch::Make make();

  // Calls every registered watcher's change (or begin) callback.
  void changed();
  void began();
  std::size_t made() const;
  std::size_t registered() const;

 private:
  class Watch;
  struct Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<Watch>> watches;
  };
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace velmoria::hosttest
