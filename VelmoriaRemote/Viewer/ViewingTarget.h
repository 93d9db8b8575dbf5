#pragma once

#include <variant>

#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"

namespace velmoria {

// What one viewing shows: the session values read from an invitation link,
// or a saved computer. Two targets are equal when they hold the same kind
// and their payloads are equal in every field.
using ViewingTarget = std::variant<MirrorSessionValues, MirrorDevicePair>;

}  // namespace velmoria
