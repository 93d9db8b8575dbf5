// Attempt stamps: strictly increasing across every dialer of the process.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "VelmoriaMirror/Dial/MirrorPairDial.h"

namespace velmoria {
namespace {

std::mutex lastStampLock;
std::uint64_t lastStamp = 0;  // guarded by lastStampLock

}  // namespace

Bytes MirrorPairDial::newAttempt() {
  return newAttempt(std::chrono::system_clock::now());
}

Bytes MirrorPairDial::newAttempt(std::chrono::system_clock::time_point now) {
  // Whole milliseconds, counted in integers: a double of the nanosecond
  // count would round away the last digits.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::uint64_t wallClock = milliseconds > 0 ? static_cast<std::uint64_t>(milliseconds) : 0;

  std::uint64_t stamp = 0;
  {
    std::lock_guard lock(lastStampLock);
    stamp = std::max(wallClock, lastStamp + 1);
    lastStamp = stamp;
  }

  Bytes bytes(8);
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stamp & 0xFF);
    stamp >>= 8;
  }
  return bytes;
}

}  // namespace velmoria
