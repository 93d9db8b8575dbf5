/*
 * Both sink reports go through one setter that compares, stores and notifies under a single lock,
 * so a second picture in a row reports nothing and changes reach the observer in order.
 */
#include "VelmoriaMirrorViewer/Presentation/MirrorPresentationReadiness.h"

namespace velmoria {

bool MirrorPresentationReadiness::isReady() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

void MirrorPresentationReadiness::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void MirrorPresentationReadiness::pictureShown() {
  set(true);
}

void MirrorPresentationReadiness::flushed() {
  set(false);
}

void MirrorPresentationReadiness::set(bool ready) {
  std::lock_guard lock(mutex_);
  if (ready_ == ready) return;
  ready_ = ready;
  if (observer_) observer_(ready);
}

}  // namespace velmoria
