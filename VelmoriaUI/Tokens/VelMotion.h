#pragma once

#include <QEasingCurve>

namespace velmoria::ui {

// An animation of the kit: a timing curve and how long it runs.
struct VelAnimation {
  enum class Kind { easeOut, easeInOut, spring };

  Kind kind = Kind::easeInOut;
  // Seconds, for the eased curves.
  double duration = 0;
  // Seconds, for springs: the period of the undamped spring.
  double response = 0;
  // 1 is critically damped (no overshoot); the kit uses no other.
  double dampingFraction = 1;
  double blendDuration = 0;

  // How long the animation runs, in milliseconds. A spring runs until it is
  // within 0.1 % of its target.
  int milliseconds() const;
  // The curve over 0…1 of that run.
  QEasingCurve easingCurve() const;

  friend bool operator==(const VelAnimation&, const VelAnimation&) = default;
};

namespace Vel::Motion {

// The button style's press feedback.
inline constexpr VelAnimation press{VelAnimation::Kind::easeOut, 0.12};
// What replaces the panel spring when the user asks for reduced motion.
inline constexpr VelAnimation reduced{VelAnimation::Kind::easeInOut, 0.2};
inline constexpr VelAnimation panelSpring{VelAnimation::Kind::spring, 0, 0.3, 1, 0};

// Sliding panels (and the form switch's knob).
constexpr VelAnimation panel(bool reduceMotion) {
  return reduceMotion ? reduced : panelSpring;
}

}  // namespace Vel::Motion

}  // namespace velmoria::ui
