#pragma once

#include <QString>

#include <cstddef>
#include <span>
#include <string_view>

#include "VelmoriaMirror/Device/MirrorQuality.h"
#include "VelmoriaMirror/Display/MirrorRemoteDisplay.h"

namespace velmoria::screen {

// The title of the display at 0-based `position` of `displays`: its name when
// no other display shares it (names compared after canonical composition,
// case-sensitive, untrimmed), "Left"/"Right" for a pair of equal names, a
// number within the group for three or more, and the 1-based position in the
// whole list for an unnamed display. Left and right follow the list order.
QString displayRowTitle(const MirrorRemoteDisplay& display, std::size_t position,
                        std::span<const MirrorRemoteDisplay> displays);

// "laptopcomputer" for the host's built-in panel, else "display".
QString displayRowSymbol(const MirrorRemoteDisplay& display);

// The text key of a picture quality.
std::string_view qualityTitle(MirrorQuality quality);

}  // namespace velmoria::screen
