#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// Base64 of RFC 4648, never with line breaks.
struct Base64Options {
  enum class Alphabet {
    // A-Z a-z 0-9 + / (section 4).
    standard,
    // "-" and "_" in place of "+" and "/" (section 5). A decoder takes both
    // pairs, so text in either alphabet reads.
    url,
  };
  Alphabet alphabet = Alphabet::standard;
  // Encoding: end with "=" padding to a multiple of four characters.
  // Decoding: require that padding; when false, the padding may be left out
  // (in whole or in part) and is completed before reading.
  bool padded = true;
};

std::string base64Encode(ByteView bytes, Base64Options options = {});

// The bytes of `text`, or none when it is not base64 by `options`: a length
// that is not a multiple of four (after any padding completed), a character
// outside the alphabet (white space included), or "=" anywhere but as one or
// two final padding characters. Unused low bits of the last character are
// ignored, as most decoders do.
std::optional<Bytes> base64Decode(std::string_view text, Base64Options options = {});

}  // namespace velmoria::platform
