/*
 * Computes each result from its arguments alone and keeps no state, so a drag can be worked out
 * afresh from its start on every move.
 */
#include "VelmoriaUI/Panel/PanelEdgeRules.h"

namespace velmoria::ui::PanelEdgeRules {

int dragSign(HorizontalEdge edge, Qt::LayoutDirection direction) {
  const bool rightToLeft = direction == Qt::RightToLeft;
  return (edge == HorizontalEdge::trailing) != rightToLeft ? 1 : -1;
}

Pointer pointer(const PanelWidth& limits, double shown, double room, bool closable) {
  Pointer result{shown < limits.fitted(limits.max, room), limits.min < shown || closable};
  // Reached when, for instance, min and max are both 200 and the panel cannot close.
  if (!result.growing && !result.shrinking) return {true, true};
  return result;
}

DragStep dragChange(const PanelWidth& limits, double room, DragStart start, double translation,
                    std::optional<bool> isOpen) {
  const double proposed = start.shown + translation;
  // With min 200 and a start at 240, a translation of -150 proposes 90, under 100, and closes;
  // going back to -130 proposes 110, which opens the panel again at 200.
  if (isOpen && std::holds_alternative<PanelWidth::Closed>(limits.resolveDrag(proposed, true))) {
    DragStep step{start.kept, std::nullopt};
    if (*isOpen) step.isOpen = false;
    return step;
  }
  DragStep step{limits.fitted(proposed, room), std::nullopt};
  if (isOpen && !*isOpen) step.isOpen = true;
  return step;
}

double increment(const PanelWidth& limits, double shown, double room) {
  return limits.fitted(shown + PanelWidth::stepLength, room);
}

double decrement(const PanelWidth& limits, double shown) {
  return limits.clamp(shown - PanelWidth::stepLength);
}

}  // namespace velmoria::ui::PanelEdgeRules
