#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "VelmoriaMirror/Wire/MirrorMessage.h"

namespace velmoria::sessiontest {

// A message as a short word, for comparing sequences in failures:
// "ack", "clipboard", "keyFrameRequest", "introduction", "subscribe",
// "input", "takeControl", "volumeRequest", "accept", "unpair", ...
std::string kindOf(const MirrorMessage& message);
std::vector<std::string> kindsOf(const std::vector<MirrorMessage>& messages);

// How many of `messages` are of `kind`.
std::size_t countOf(const std::vector<MirrorMessage>& messages, const std::string& kind);

// A well-formed list of two displays showing the first.
MirrorDisplayList twoDisplays();

}  // namespace velmoria::sessiontest
