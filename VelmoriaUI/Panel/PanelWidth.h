#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmoria::platform {
class Defaults;
}

namespace velmoria::ui {

// The width limits of a side panel that the user can resize, and the pure
// rules that clamp a width, fit it to the room the window leaves, turn a
// drag into a width or a close, step it for the keyboard, and keep it in the
// user defaults. Equal when all three limits are equal.
struct PanelWidth {
  // The narrowest the panel is shown.
  double min = 0;
  // The width of a panel the user has not resized; the room never pulls a
  // panel below it.
  double ideal = 0;
  // The widest the panel is shown.
  double max = 0;

  // A drag ends at a width, or closes the panel.
  struct Resized {
    double width = 0;
    friend bool operator==(const Resized&, const Resized&) = default;
  };
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  using Drag = std::variant<Resized, Closed>;

  // How far one keyboard or accessibility step moves the width.
  static constexpr double stepLength = 20;
  // Persisted widths live under this prefix followed by the panel's
  // autosave name.
  static constexpr std::string_view keyPrefix = "Velmoria.panelWidth.";

  friend bool operator==(const PanelWidth&, const PanelWidth&) = default;

  // `width` limited to min…max; max wins when min exceeds it. A width that
  // is not a number comes out as min.
  double clamp(double width) const;
  // The width the panel is shown at when the window leaves `room` for it:
  // a clamped width at or below the ideal is kept; one above it is pulled
  // down towards the room, but never below the ideal.
  double fitted(double width, double room) const;
  // A drag that proposes `width`: closed when the panel may close and the
  // width is below half the minimum, else the clamped width.
  Drag resolveDrag(double width, bool canClose) const;
  // One keyboard step wider or narrower, clamped.
  double step(double width, bool increase) const;

  // The defaults key for `autosave`.
  static std::string key(std::string_view autosave);
  // The persisted width, clamped (the room is not applied); the ideal when
  // there is no autosave name or nothing usable is stored.
  double storedWidth(const std::optional<std::string>& autosave, const platform::Defaults& defaults) const;
  // Persists `width`, clamped, under `autosave`; the ideal width is not
  // stored (its key is removed). Without an autosave name, nothing.
  void store(double width, const std::optional<std::string>& autosave, platform::Defaults& defaults) const;
  // Removes every persisted panel width, and nothing else.
  static void removeStoredWidths(platform::Defaults& defaults);
};

}  // namespace velmoria::ui
