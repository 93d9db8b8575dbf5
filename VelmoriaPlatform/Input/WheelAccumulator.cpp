#include "VelmoriaPlatform/Input/WheelAccumulator.h"

#include <cmath>

namespace velmoria::platform {

namespace {

// Whole steps in `carried` (toward zero), leaving the fraction in it. A step
// count is bounded so that one absurd delta cannot turn into endless clicks.
int takeSteps(double& carried, double pixelsPerStep) {
  constexpr double maxSteps = 1000;
  const double steps = std::trunc(carried / pixelsPerStep);
  carried -= steps * pixelsPerStep;
  if (steps > maxSteps) return static_cast<int>(maxSteps);
  if (steps < -maxSteps) return static_cast<int>(-maxSteps);
  return static_cast<int>(steps);
}

}  // namespace

WheelAccumulator::WheelAccumulator(double pixelsPerStep)
    : pixelsPerStep_(std::isfinite(pixelsPerStep) && pixelsPerStep > 0 ? pixelsPerStep : 1) {}

WheelAccumulator::Steps WheelAccumulator::add(double dx, double dy) {
  if (std::isfinite(dx)) carriedX_ += dx;
  if (std::isfinite(dy)) carriedY_ += dy;
  Steps steps;
  steps.horizontal = takeSteps(carriedX_, pixelsPerStep_);
  steps.vertical = takeSteps(carriedY_, pixelsPerStep_);
  return steps;
}

void WheelAccumulator::reset() {
  carriedX_ = 0;
  carriedY_ = 0;
}

}  // namespace velmoria::platform
