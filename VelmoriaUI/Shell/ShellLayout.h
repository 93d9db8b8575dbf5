#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace velmoria::ui {

// Where the window shell puts its pieces, as a pure function of the frame's
// size, the sidebar's state and the user's settings. Rectangles are in the
// frame's coordinates, mirrored for a right-to-left layout (the sidebar is
// then on the right).
namespace ShellLayout {

struct Input {
  QSizeF frame;
  // The caller owns an open state: the sidebar can be hidden, has a button,
  // and the stage keeps the buttons row free at its top.
  bool hasBinding = false;
  // The open state the sidebar is going to (or is at).
  bool open = true;
  // How far the open animation has come: 0 closed, 1 open.
  double openness = 1;
  bool reduceMotion = false;
  // The sidebar's shown width.
  double sidebarWidth = 0;
  bool hasTitleBar = false;
  Qt::LayoutDirection direction = Qt::LeftToRight;
};

struct Output {
  // The stage card.
  QRectF stage;
  // The sidebar column, moved by its slide.
  QRectF sidebar;
  double sidebarOpacity = 1;
  // Clicks and assistive technologies reach the sidebar only while it is
  // (going to be) open.
  bool sidebarShown = true;
  // The opacity of the floor laid behind the sidebar so that a sidebar
  // passing over the stage hides it.
  double sidebarFloor = 0;
  // The resize strip on the sidebar's trailing edge.
  QRectF edge;
  std::optional<QRectF> button;
  std::optional<QRectF> titleBar;
};

// The stage follows the sidebar (moves with it, animated) unless there is
// nothing to animate (no binding) or the user asks for reduced motion; then
// the stage jumps and the sidebar passes over it.
bool followsSidebar(bool hasBinding, bool reduceMotion);

// The widest the sidebar may be shown in a frame `frameWidth` wide: what is
// left after the stage's minimum width and its trailing margin.
double room(double frameWidth);

Output layout(const Input& input);

}  // namespace ShellLayout

}  // namespace velmoria::ui
