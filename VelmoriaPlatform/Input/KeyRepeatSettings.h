#pragma once

#include <chrono>

namespace velmoria::platform {

// The user's key-repeat setting: the pause before a held key first repeats
// and the pause between repeats, and whether keys repeat at all.
struct KeyRepeatSettings {
  std::chrono::milliseconds delay{660};
  std::chrono::milliseconds interval{40};
  bool enabled = true;

  bool operator==(const KeyRepeatSettings&) const = default;
};

}  // namespace velmoria::platform
