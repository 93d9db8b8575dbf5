/*
 * Limits widths and persists them. Widths from a drag, a step or the defaults all pass through
 * clamp(); fitted() adds the room on top. storedWidth() and store() agree that a missing key means
 * the ideal.
 */
#include "VelmoriaUI/Panel/PanelWidth.h"

#include "VelmoriaPlatform/Defaults/Defaults.h"

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

double PanelWidth::clamp(double width) const {
  // "Not above min" also catches NaN.
  double result = width > min ? width : min;
  if (max < result) result = max;
  return result;
}

double PanelWidth::fitted(double width, double room) const {
  const double clamped = clamp(width);
  if (clamped <= ideal) return clamped;
  // With ideal 240 and max 400, a width of 360 gives 300 in a room of 300, and 240 in a room of
  // 200.
  return std::max(ideal, std::min(room, clamped));
}

PanelWidth::Drag PanelWidth::resolveDrag(double width, bool canClose) const {
  if (canClose && width < min * 0.5) return Closed{};
  return Resized{clamp(width)};
}

double PanelWidth::step(double width, bool increase) const {
  return clamp(increase ? width + stepLength : width - stepLength);
}

std::string PanelWidth::key(std::string_view autosave) {
  return std::string(keyPrefix) + std::string(autosave);
}

double PanelWidth::storedWidth(const std::optional<std::string>& autosave,
                               const platform::Defaults& defaults) const {
  if (!autosave) return ideal;
  // A value that is not a number (written by hand, say) counts as none.
  const std::optional<double> stored = defaults.realValue(key(*autosave));
  // Clamped on reading too, since the limits may differ from those it was stored under.
  return stored ? clamp(*stored) : ideal;
}

void PanelWidth::store(double width, const std::optional<std::string>& autosave,
                       platform::Defaults& defaults) const {
  if (!autosave) return;
  const double value = clamp(width);
  if (value == ideal || !std::isfinite(value)) {
    // Removed rather than skipped, or a width stored earlier would come back in place of the
    // ideal.
    defaults.remove(key(*autosave));
    return;
  }
  defaults.set(key(*autosave), value);
}

void PanelWidth::removeStoredWidths(platform::Defaults& defaults) {
  for (const std::string& key : defaults.keys())
    if (key.starts_with(keyPrefix)) defaults.remove(key);
}

}  // namespace velmoria::ui
