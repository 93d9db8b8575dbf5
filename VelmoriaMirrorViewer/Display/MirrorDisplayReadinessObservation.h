#pragma once

#include <functional>
#include <memory>

#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationSink.h"

namespace velmoria {

// Watches one layer's readiness for display and hands every change to
// `handler`, which must only pass it on (it runs on whatever thread the
// layer changed it). Destroying the observation stops the reports.
class MirrorDisplayReadinessObservation {
 public:
  MirrorDisplayReadinessObservation(std::shared_ptr<MirrorPresentationSink> layer,
                                    std::function<void(bool ready)> handler);
  ~MirrorDisplayReadinessObservation();
  MirrorDisplayReadinessObservation(const MirrorDisplayReadinessObservation&) = delete;
  MirrorDisplayReadinessObservation& operator=(const MirrorDisplayReadinessObservation&) = delete;

 private:
  std::shared_ptr<MirrorPresentationSink> layer_;
};

}  // namespace velmoria
