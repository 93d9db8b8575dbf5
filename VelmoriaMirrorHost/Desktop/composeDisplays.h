#pragma once

#include <cstdint>
#include <memory>

#include "VelmoriaMirrorHost/Composite/MirrorCompositeCapture.h"

namespace velmoria {

// All displays of `layout` composed from the tiles `makeTile` makes, the
// way every desktop composes them (MirrorHostDesktop::makeComposite).
std::shared_ptr<MirrorHostCapturing> composeDisplays(const MirrorCompositeLayout& layout,
                                                     std::uint32_t representative,
                                                     MirrorCompositeCapture::TileFactory makeTile);

}  // namespace velmoria
