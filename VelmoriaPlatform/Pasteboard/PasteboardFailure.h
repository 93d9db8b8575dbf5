#pragma once

#include <cstdint>

namespace velmoria::platform {

// Why a pasteboard read or write gave nothing.
enum class PasteboardFailure : std::uint8_t {
  noDisplay,  // no X server could be reached, or its connection broke
  noOwner,    // nobody owns the selection
  refused,    // the owner declined to convert to the asked type
  timedOut,   // the owner did not answer, or stopped in mid-transfer
  tooLarge,   // the data exceeds the read's byte limit
  notOwner,   // a write after another client took the selection
  changed,    // a write after the pasteboard changed since its contents were prepared
};

// A short English name of the failure, for logs and test messages.
const char* describe(PasteboardFailure failure);

}  // namespace velmoria::platform
