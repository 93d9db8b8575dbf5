#pragma once

#include "VelmoriaUI/Tokens/VelColor.h"

class QWidget;

namespace velmoria::ui {

// Tints `widget` and everything in it with `color`: the palette's highlight
// and link colours, which selections, focus marks and links take, follow the
// widget's appearance from now on.
void velTint(QWidget* widget, VelColor color);

}  // namespace velmoria::ui
