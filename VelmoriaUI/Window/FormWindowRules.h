#pragma once

#include <QRect>

#include <optional>

namespace velmoria::ui::FormWindowRules {

// The content height a sizing pass aims for, or none when the pass leaves
// the height alone. `current` is the content height the window has now.
// A fit height is followed until the user has sized the window; a held
// height only ever grows the content (after a manual resize, or before any
// fit height), and only by more than half a point.
std::optional<double> target(std::optional<double> held, std::optional<double> height, bool userSized,
                             double current);

// The new client geometry for content `width` × `height` (`width` absent:
// keep the current one), or none when neither side would change by more
// than half a point. The client's top edge stays where it is. `titleBar` is
// the height the window frame adds above and below the content;
// `availableHeight` that of the screen's available area (none: unbounded),
// which caps the content at availableHeight − titleBar.
std::optional<QRect> resized(const QRect& client, int titleBar, std::optional<int> availableHeight,
                             std::optional<double> width, double height);

// The content width limits of a form window opened at `width`.
inline constexpr double maximumWidth = 720;

}  // namespace velmoria::ui::FormWindowRules
