/*
 * Derives the device's session values from its pair key and id.
 */
#include "VelmoriaMirrorHost/Pairs/MirrorPairedDevice.h"

namespace velmoria {

MirrorSessionValues MirrorPairedDevice::sessionValues() const {
  return MirrorSessionValues::ofPair(key, id);
}

}  // namespace velmoria
