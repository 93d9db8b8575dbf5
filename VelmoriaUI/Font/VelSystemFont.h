#pragma once

#include "VelmoriaUI/Font/VelTextStyle.h"

#include <QFont>

#include <optional>

class QWidget;

namespace velmoria::ui {

enum class VelFontDesign { standard, rounded, monospaced, serif };

// A size in points at the standard text size that grows and shrinks with
// the user's text size like `relativeTo` does.
struct VelScaledMetric {
  double base = 0;
  VelTextStyle relativeTo = VelTextStyle::body;

  double value(VelTextSize textSize) const { return base * textScale(relativeTo, textSize); }
};

// The kit's text face: the desktop's system font at an explicit size that
// still follows the user's text size.
struct VelSystemFontModifier {
  QFont::Weight weight = QFont::Normal;
  // Absent: the desktop's default design.
  std::optional<VelFontDesign> design;
  VelScaledMetric size;

  // The font at `textSize`, for a device of `logicalDpi` (Qt sizes fonts in
  // points of 1/72 inch; the kit's sizes are device-independent pixels).
  QFont font(VelTextSize textSize, double logicalDpi) const;
  // The font for `widget`: its environment's text size, its device.
  QFont font(const QWidget* widget) const;
};

// Sets `widget`'s font to the system font of `size` points scaled relative
// to `relativeTo`, with `weight` and `design`, and sets it again whenever the
// widget's environment (its text size) changes or it moves to a new parent.
void velSystemFont(QWidget* widget, double size, QFont::Weight weight, std::optional<VelFontDesign> design,
                   VelTextStyle relativeTo);
void velSystemFont(QWidget* widget, const VelSystemFontModifier& modifier);

}  // namespace velmoria::ui
