#pragma once

#include "VelmoriaUI/Font/VelSystemFont.h"
#include "VelmoriaUI/Tokens/VelColor.h"
#include "VelmoriaUI/Tokens/VelShadow.h"

namespace velmoria::ui {

// The kit's button look: a filled, rounded button, either primary (ink with
// bevel highlights and drop shadows) or secondary (card colour with a thin
// border), optionally busy (a progress indicator beside the label; clicks
// are ignored). VelButtonBody draws it. These are the pure rules the body
// follows; every length is multiplied by the velScale of the button's
// environment.
struct VelButtonStyle {
  enum class Kind { primary, secondary };
  // Where the button sits; it is drawn the same either way.
  enum class Placement { inside, screenEdge };

  Kind kind = Kind::primary;
  bool busy = false;
  Placement placement = Placement::inside;

  friend bool operator==(const VelButtonStyle&, const VelButtonStyle&) = default;

  // The lengths of a button at scale `s`.
  struct Metrics {
    double radius = 0;
    double minimumHeight = 0;
    double horizontalPadding = 0;
    double verticalPadding = 0;
    // Between the busy indicator and the label.
    double spacing = 0;
    // The label's size at the standard text size.
    double fontSize = 0;
    // The secondary border's drawn width (half of it shows inside the edge);
    // not scaled.
    double borderWidth = 0;
  };
  static Metrics metrics(double scale);

  // The label's font: semibold, 15 × scale relative to the subheadline
  // style.
  static VelSystemFontModifier font(double scale);
  // The label (and busy indicator) colour of `kind`.
  static VelColor labelColor(Kind kind);

  // Whether the desktop asks for less motion (VelEnvironment::reduceMotion).
  enum class Motion { full, reduced };

  // Shown pressed: pressed and not busy.
  bool showsPressed(bool pressed) const { return pressed && !busy; }
  // The scale about the centre at `pressedness` (0 idle … 1 fully pressed,
  // as the press animation plays): shrinks to 0.97 unless reduced motion.
  static double pressScale(double pressedness, bool reduceMotion);
  // The opacity: 0.5 when disabled and not busy; otherwise dimming to 0.7
  // with `pressedness` under reduced motion; otherwise 1.
  double opacity(bool enabled, Motion motion, double pressedness) const;

  // The primary surface's shadow stack for the appearance and the pointer.
  static const Vel::Shadow::Stack& shadowStack(VelAppearance appearance, bool hovering);
};

}  // namespace velmoria::ui
