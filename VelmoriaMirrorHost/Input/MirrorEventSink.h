#pragma once

#include <optional>
#include <vector>

#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirror/Volume/MirrorVolumeState.h"
#include "VelmoriaMirror/Volume/MirrorVolumeSupport.h"
#include "VelmoriaMirrorHost/Input/MirrorMacEvent.h"

namespace velmoria {

// Where a host session sends translated input, and how it reads and changes
// the output volume. The session never talks to the display server or the
// sound server itself.
class MirrorEventSink {
 public:
  virtual ~MirrorEventSink() = default;

  // Posts the events in order, on the caller's queue.
  virtual void post(const std::vector<MirrorMacEvent>& events) = 0;
  // What the host may do with its volume now (empty when it may not post input).
  virtual MirrorVolumeSupport volumeSupport() = 0;
  // The output level and mute, or none when they cannot be read.
  virtual std::optional<MirrorVolumeState> volumeState() = 0;
  // Performs a volume action; true when it took effect.
  virtual bool apply(MirrorVolumeAction action) = 0;
};

}  // namespace velmoria
