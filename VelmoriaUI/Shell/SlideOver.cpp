/*
 * Turns shownness into an offset or an opacity, not both: with distance 200 at 0.25, the leading
 * offset is -150, or under reduced motion the opacity is 0.25.
 */
#include "VelmoriaUI/Shell/SlideOver.h"

namespace velmoria::ui {

double SlideOver::offset(double shownness) const {
  if (reduceMotion) return 0;
  const double hidden = edge == HorizontalEdge::leading ? -distance : distance;
  return hidden * (1 - shownness);
}

double SlideOver::opacity(double shownness) const {
  return reduceMotion ? shownness : 1;
}

}  // namespace velmoria::ui
