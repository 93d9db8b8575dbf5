#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaPlatform/Support/Bytes.h"
#include "VelmoriaPlatform/Support/Utf8.h"

namespace velmoria {

// UTF-8 helpers for texts that travel with a byte limit. A "character" here
// is an extended grapheme cluster (what a user sees as one character), so a
// cut never splits an emoji with its modifiers or a letter from its accents.

// The longest prefix of `text` made of whole characters and at most
// `maxBytes` bytes long. An invalid byte sequence counts as one character of
// its own and is kept as it is.
std::string cutToBytes(std::string_view text, std::size_t maxBytes);

// The characters of `text` in order, as views into it; they concatenate to
// `text`. Invalid byte sequences count as characters of their own.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// Well-formedness and lossy reading come from the platform's one decoder.
using platform::decodeLossy;
using platform::isValidUtf8;

}  // namespace velmoria
