#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// Standard base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 + /, with "="
// padding to a multiple of four characters and no line breaks.

std::string base64Encode(ByteView bytes);

// The bytes of `text`, or none when it is not strict base64: a length that is
// not a multiple of four, a character outside the alphabet (white space
// included), or "=" anywhere but as one or two final padding characters.
// Unused low bits of the last character are ignored, as most decoders do.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace velmoria
