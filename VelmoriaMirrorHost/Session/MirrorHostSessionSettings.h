#pragma once

#include <chrono>
#include <cstdint>

#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// What a host session captures and encodes with.
struct MirrorHostSessionSettings {
  std::int64_t framesPerSecond = 60;        // capture and encoder rate; the timescale of presentation times
  std::int64_t bitsPerSecond = 20'000'000;  // encoder average bit rate
  std::int64_t maxLongEdge = 3072;          // pixels on the longer side of the captured picture, at most

  // The settings for a viewer's quality: sharp is 30 frames per second up to
  // 5120 pixels; saver is 6,000,000 bits per second up to 2560 pixels;
  // standard changes nothing.
  MirrorHostSessionSettings adjusted(MirrorQuality quality) const {
    MirrorHostSessionSettings settings = *this;
    switch (quality) {
      case MirrorQuality::standard:
        break;
      case MirrorQuality::sharp:
        settings.framesPerSecond = 30;
        settings.maxLongEdge = 5120;
        break;
      case MirrorQuality::saver:
        settings.bitsPerSecond = 6'000'000;
        settings.maxLongEdge = 2560;
        break;
    }
    return settings;
  }

  bool operator==(const MirrorHostSessionSettings&) const = default;
};

// A session opened to add a new device: the host's identifier, sent in the
// offer, and how long after the listener is ready an offer may be made and
// an acceptance honoured.
struct MirrorHostSessionPairing {
  Bytes mac;  // 16 bytes
  std::chrono::nanoseconds window = std::chrono::seconds(60);

  bool operator==(const MirrorHostSessionPairing&) const = default;
};

// The last picture encoded again once the screen stops changing: first
// after `delayMilliseconds`, then at the frame interval, `frames` times.
struct MirrorHostSessionIdleRefresh {
  std::int64_t delayMilliseconds = 100;
  std::int64_t frames = 8;

  bool operator==(const MirrorHostSessionIdleRefresh&) const = default;
};

}  // namespace velmoria
