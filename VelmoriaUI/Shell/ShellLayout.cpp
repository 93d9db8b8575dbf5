/*
 * Computes the window shell's rectangles in one pass, without keeping state. layout() first works
 * in left-to-right coordinates: it settles whether the stage follows the sidebar, places the
 * stage, slides or fades the sidebar through SlideOver and hangs the resize strip on the result.
 * Mirroring comes last, so the steps before it can ignore the direction.
 */
#include "VelmoriaUI/Shell/ShellLayout.h"

#include "VelmoriaUI/Shell/SlideOver.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include <algorithm>

namespace velmoria::ui::ShellLayout {

namespace {

// The sidebar button and the title-bar row, from the frame's top leading
// corner.
constexpr QRectF buttonRect(78, 4, 28, 24);
constexpr double titleBarLeading = 118;
constexpr double titleBarTrailing = 16;
constexpr double titleBarHeight = 32;
// The resize strip straddles the sidebar's edge, half inside, half outside.
constexpr double edgeStrip = 8;

// Reflects a rectangle about the frame's vertical centre line. In a frame 1000 wide, the button at
// 78 to 106 gets its left edge at 1000 - 106 = 894.
QRectF mirrored(const QRectF& rect, double width, Qt::LayoutDirection direction) {
  if (direction == Qt::LeftToRight) return rect;
  return QRectF(width - rect.right(), rect.top(), rect.width(), rect.height());
}

}  // namespace

bool followsSidebar(bool hasBinding, bool reduceMotion) {
  return hasBinding && !reduceMotion;
}

double room(double frameWidth) {
  return frameWidth - Vel::Layout::stageInset - Vel::Layout::stageMinimum;
}

Output layout(const Input& in) {
  using namespace Vel::Layout;
  const double width = in.frame.width();
  const double height = in.frame.height();
  const bool follows = followsSidebar(in.hasBinding, in.reduceMotion);
  Output out;

  // The || binds tighter than the ?:, so only a sidebar that is open and has no binding lets the
  // stage rise to stageInset.
  const double top = in.hasBinding || !in.open ? buttonsRow : stageInset;
  double leading = in.open ? in.sidebarWidth : stageInset;
  // At openness 0.5 the leading edge is halfway between stageInset and the sidebar's width.
  if (follows) leading = stageInset + (in.sidebarWidth - stageInset) * in.openness;
  out.stage = QRectF(leading, top, std::max(0.0, width - leading - stageInset),
                     std::max(0.0, height - top - stageInset));

  const SlideOver slide{HorizontalEdge::leading, in.sidebarWidth, in.reduceMotion};
  const double openness = in.hasBinding ? in.openness : 1;
  out.sidebar = QRectF(slide.offset(openness), 0, in.sidebarWidth, height);
  out.sidebarOpacity = slide.opacity(openness);
  out.sidebarShown = !in.hasBinding || in.open;
  // Nonzero just for a bound, closed sidebar under reduced motion: the stage has already jumped to
  // its closed place while the sidebar still fades over it.
  out.sidebarFloor = !follows && !out.sidebarShown ? 1 : 0;
  out.edge = QRectF(out.sidebar.right() - edgeStrip / 2, buttonsRow, edgeStrip,
                    std::max(0.0, height - buttonsRow - stageInset));
  if (in.hasBinding) out.button = buttonRect;
  if (in.hasTitleBar)
    out.titleBar =
        QRectF(titleBarLeading, 0, std::max(0.0, width - titleBarLeading - titleBarTrailing), titleBarHeight);

  out.stage = mirrored(out.stage, width, in.direction);
  out.sidebar = mirrored(out.sidebar, width, in.direction);
  out.edge = mirrored(out.edge, width, in.direction);
  if (out.button) out.button = mirrored(*out.button, width, in.direction);
  if (out.titleBar) out.titleBar = mirrored(*out.titleBar, width, in.direction);
  return out;
}

}  // namespace velmoria::ui::ShellLayout
