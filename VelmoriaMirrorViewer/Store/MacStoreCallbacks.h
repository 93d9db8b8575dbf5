#pragma once

#include <functional>

#include "VelmoriaMirror/Device/MirrorMacAddresses.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Display/MirrorDisplayChoice.h"
#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// What a display controller tells the computer store it is bound to, on the
// main thread: a finished pairing, and the addresses, form, display choice
// and quality reported or chosen for a pair (by its identifier). An empty
// closure means no store is listening.
struct MacStoreCallbacks {
  std::function<void(const MirrorDevicePair& pair)> onPaired;
  std::function<void(ByteView id, const MirrorMacAddresses& addresses)> onAddresses;
  std::function<void(ByteView id, MirrorMacForm form)> onForm;
  std::function<void(ByteView id, const MirrorDisplayChoice& choice)> onDisplayChosen;
  std::function<void(ByteView id, MirrorQuality quality)> onQualityChosen;
};

}  // namespace velmoria
