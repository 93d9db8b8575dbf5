#include "VelmoriaUI/Tokens/VelMotion.h"

#include <cmath>
#include <numbers>

namespace velmoria::ui {

namespace {

// A critically damped spring from 0 to 1 moves as 1 - (1 + u) e^-u with
// u = omega t. It is within 0.1 % of its target at u = settleU.
constexpr double settleU = 9.2334;

double criticalSpring(qreal progress) {
  const double u = settleU * progress;
  const double end = 1 - (1 + settleU) * std::exp(-settleU);
  return (1 - (1 + u) * std::exp(-u)) / end;
}

}  // namespace

int VelAnimation::milliseconds() const {
  if (kind != Kind::spring) return int(std::lround(duration * 1000));
  const double omega = 2 * std::numbers::pi / response;
  return int(std::lround(settleU / omega * 1000));
}

QEasingCurve VelAnimation::easingCurve() const {
  switch (kind) {
    case Kind::easeOut:
      return QEasingCurve(QEasingCurve::OutCubic);
    case Kind::easeInOut:
      return QEasingCurve(QEasingCurve::InOutCubic);
    case Kind::spring: {
      QEasingCurve curve;
      curve.setCustomType(&criticalSpring);
      return curve;
    }
  }
  return QEasingCurve();
}

}  // namespace velmoria::ui
