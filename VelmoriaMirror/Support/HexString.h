#pragma once

#include <string>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// Lowercase two-digit hexadecimal text of the bytes, without separators.
// Names keychain accounts after pair identifiers and the discovery service
// after the computer's identifier.
std::string hexString(ByteView bytes);

}  // namespace velmoria
