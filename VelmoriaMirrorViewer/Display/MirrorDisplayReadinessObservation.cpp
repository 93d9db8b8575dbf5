/*
 * Ties a handler to a layer's readiness for the lifetime of one object, which shares ownership of
 * the layer so the destructor can clear the observer.
 */
#include "VelmoriaMirrorViewer/Display/MirrorDisplayReadinessObservation.h"

namespace velmoria {

MirrorDisplayReadinessObservation::MirrorDisplayReadinessObservation(
    std::shared_ptr<MirrorPresentationSink> layer, std::function<void(bool ready)> handler)
    : layer_(std::move(layer)) {
  layer_->readiness().setObserver(std::move(handler));
}

MirrorDisplayReadinessObservation::~MirrorDisplayReadinessObservation() {
  layer_->readiness().setObserver({});
}

}  // namespace velmoria
