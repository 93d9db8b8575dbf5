#pragma once

#include <functional>
#include <memory>

namespace velmoria {

namespace platform {
class XConnectionService;
}

// What a host session needs of the display reconfiguration watcher
// (MirrorDisplayWatcher): whether it is registered, and to stop it. Its
// callbacks are given when it is made.
class MirrorHostDisplayWatch {
 public:
  using Callback = std::function<void()>;
  // Makes a watcher that calls `changed` for every display change and
  // `began` when a reconfiguration begins, on a thread of its own.
  using Make = std::function<std::shared_ptr<MirrorHostDisplayWatch>(Callback changed, Callback began)>;

  virtual ~MirrorHostDisplayWatch() = default;
  virtual bool registered() const = 0;
  virtual void unregister() = 0;

  // Watchers of the X display of `x`.
  static Make displayWatchers(std::shared_ptr<platform::XConnectionService> x);
};

}  // namespace velmoria
