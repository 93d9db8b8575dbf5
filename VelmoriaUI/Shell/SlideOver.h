#pragma once

#include "VelmoriaUI/Panel/PanelEdgeRules.h"
#include "VelmoriaUI/Tokens/VelMotion.h"

namespace velmoria::ui {

// How a panel leaves the window by one of its edges and comes back: it
// slides out by `distance`, or, when the user asks for reduced motion, stays
// in place and fades. `shownness` runs from 0 (hidden) to 1 (shown) as the
// panel animation (Vel::Motion::panel) plays.
struct SlideOver {
  HorizontalEdge edge = HorizontalEdge::leading;
  double distance = 0;
  bool reduceMotion = false;

  // Horizontal offset in the layout direction: 0 when shown, -distance
  // (leading) or +distance (trailing) when hidden; always 0 under reduced
  // motion.
  double offset(double shownness) const;
  // 1 unless reduced motion fades the panel out.
  double opacity(double shownness) const;
  // The animation that moves `shownness` when the panel is shown or hidden.
  VelAnimation animation() const { return Vel::Motion::panel(reduceMotion); }
};

}  // namespace velmoria::ui
