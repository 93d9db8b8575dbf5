#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria::screen {

// The subscriptions of one widget: its refresh runs after each change of
// every observed field it reads, and they end with the widget.
class DisplayWatch {
 public:
  template <class... Fields>
  void watch(const std::function<void()>& refresh, const Fields&... fields) {
    (subscriptions_.push_back(fields.subscribe(refresh)), ...);
  }
  void clear() { subscriptions_.clear(); }

 private:
  std::vector<ObservationSubscription> subscriptions_;
};

}  // namespace velmoria::screen
