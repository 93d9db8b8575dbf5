#pragma once

namespace velmoria::platform {

// Turns scroll distances in pixels into whole wheel steps, carrying what is
// left over to the next call so that many small trackpad deltas still add up
// to steps. Signs are kept: a positive step count is up (or left).
class WheelAccumulator {
 public:
  struct Steps {
    int horizontal = 0;
    int vertical = 0;
    bool operator==(const Steps&) const = default;
  };

  explicit WheelAccumulator(double pixelsPerStep);

  // Adds a distance and returns the whole steps it completes. Non-finite
  // distances count as nothing.
  Steps add(double dx, double dy);
  // Drops any carried part, as at the start of a new gesture.
  void reset();

  double pixelsPerStep() const { return pixelsPerStep_; }

 private:
  double pixelsPerStep_;
  double carriedX_ = 0;
  double carriedY_ = 0;
};

}  // namespace velmoria::platform
