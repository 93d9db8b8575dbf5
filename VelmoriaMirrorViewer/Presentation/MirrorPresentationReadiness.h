#pragma once

#include <functional>
#include <mutex>

namespace velmoria {

// Whether a presentation sink has a picture on screen: ready once a picture
// has been shown, not ready again after a flush until the next one is shown.
// The display controller observes it; sinks change it. Thread-safe.
class MirrorPresentationReadiness {
 public:
  // Told the new value on every change, in order, on the thread that made
  // the change; it must only hand the value on (it runs under the
  // readiness's lock and may not call back into it or its sink).
  using Observer = std::function<void(bool ready)>;

  bool isReady() const;
  // Replaces the observer; an empty one stops the reports.
  void setObserver(Observer observer);

  // For sinks: a picture reached the screen / the sink was flushed.
  void pictureShown();
  void flushed();

 private:
  void set(bool ready);

  mutable std::mutex mutex_;
  bool ready_ = false;
  Observer observer_;
};

}  // namespace velmoria
