/*
 * Stateless arithmetic for a form window's sizing pass: first the content height to aim for, then
 * the capped client rectangle, or nothing when no resize is due.
 */
#include "VelmoriaUI/Window/FormWindowRules.h"

#include <algorithm>
#include <cmath>

namespace velmoria::ui::FormWindowRules {

namespace {

constexpr double threshold = 0.5;

}  // namespace

std::optional<double> target(std::optional<double> held, std::optional<double> height, bool userSized,
                             double current) {
  if (held) {
    // The hold is a floor under the fit height: fit 500 with held 600 gives 600.
    if (!userSized && height) return std::max(*height, *held);
    if (current < *held - threshold) return std::max(0.0, *held);
    return std::nullopt;
  }
  if (userSized) return std::nullopt;
  return height;
}

std::optional<QRect> resized(const QRect& client, int titleBar, std::optional<int> availableHeight,
                             std::optional<double> width, double height) {
  const double w = width.value_or(client.width());
  double h = height;
  if (availableHeight && *availableHeight - titleBar < h) h = *availableHeight - titleBar;
  // Compared after the cap, so a window already at the screen's limit is not resized again on each
  // pass.
  if (std::abs(client.height() - h) <= threshold && std::abs(client.width() - w) <= threshold)
    return std::nullopt;
  return QRect(client.x(), client.y(), int(std::lround(w)), std::max(0, int(std::lround(h))));
}

}  // namespace velmoria::ui::FormWindowRules
