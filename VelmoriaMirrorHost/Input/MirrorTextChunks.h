#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria {

// Cuts `text` (UTF-8) into consecutive pieces of at most `maxUnits` UTF-16
// code units each, only ever between characters (extended grapheme
// clusters): a surrogate pair, an emoji with its modifiers or a letter with
// its accents stays whole. A single character longer than `maxUnits` makes a
// piece of its own. An empty text gives no pieces.
std::vector<std::string> mirrorTextChunks(std::string_view text, std::size_t maxUnits);

}  // namespace velmoria
