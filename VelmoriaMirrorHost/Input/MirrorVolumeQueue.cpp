#include "VelmoriaMirrorHost/Input/MirrorVolumeQueue.h"

namespace velmoria {

const std::shared_ptr<platform::DispatchQueue>& mirrorVolumeQueue() {
  // Never destroyed: volume jobs may still be queued while the process exits.
  static const auto* queue =
      new std::shared_ptr<platform::DispatchQueue>(platform::DispatchQueue::create("mirror.host.volume"));
  return *queue;
}

}  // namespace velmoria
