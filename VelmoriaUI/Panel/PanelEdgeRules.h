#pragma once

#include "VelmoriaUI/Panel/PanelWidth.h"

#include <Qt>

#include <optional>

namespace velmoria::ui {

// A side of a panel, in the layout direction: leading is the left in a
// left-to-right layout and the right in a right-to-left one.
enum class HorizontalEdge { leading, trailing };

// The pure rules of a panel's resize strip: which way a drag widens the
// panel, which directions the pointer offers, what one step of a drag does,
// and what the accessibility adjustments do.
namespace PanelEdgeRules {

// +1 when a movement to the right widens the panel, -1 when a movement to
// the left does: a movement toward the panel's outside always widens it.
int dragSign(HorizontalEdge edge, Qt::LayoutDirection direction);

// The directions the resize pointer offers.
struct Pointer {
  bool growing = false;
  bool shrinking = false;
  friend bool operator==(const Pointer&, const Pointer&) = default;
};
// Growing while the shown width is below the widest the room allows;
// shrinking while it is above the minimum or the panel can close. When
// neither applies, both are offered.
Pointer pointer(const PanelWidth& limits, double shown, double room, bool closable);

// The shown and the kept width when a drag began.
struct DragStart {
  double shown = 0;
  double kept = 0;
};

// What one change of a drag writes: the kept width, and the open state
// when it changes.
struct DragStep {
  double width = 0;
  std::optional<bool> isOpen;
  friend bool operator==(const DragStep&, const DragStep&) = default;
};

// The drag has moved `translation` (signed by dragSign()) since it began at
// `start`. `isOpen` is the panel's open state now, absent when the drag
// cannot close it. Below half the minimum the panel closes and keeps the
// width it had before the drag; above it the width follows the pointer,
// fitted to the room, and a closed panel opens again.
DragStep dragChange(const PanelWidth& limits, double room, DragStart start, double translation,
                    std::optional<bool> isOpen);

// The kept width after an assistive technology's increment (fitted to the
// room) or decrement (clamped) from the shown width.
double increment(const PanelWidth& limits, double shown, double room);
double decrement(const PanelWidth& limits, double shown);

}  // namespace PanelEdgeRules

}  // namespace velmoria::ui
