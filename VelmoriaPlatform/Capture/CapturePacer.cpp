#include "VelmoriaPlatform/Capture/CapturePacer.h"

#include <algorithm>

namespace velmoria::platform {

namespace {

// A running average that follows a change within a few frames and ignores
// one odd frame.
CapturePacer::Duration averaged(std::optional<CapturePacer::Duration> average,
                                CapturePacer::Duration sample) {
  if (!average) return sample;
  return *average + (sample - *average) / 4;
}

}  // namespace

CapturePacer::CapturePacer(TimePoint origin, Duration interval)
    : interval_(std::max(interval, Duration(1))), due_(origin) {}

CapturePacer::TimePoint CapturePacer::nextGrab(TimePoint now) const {
  std::lock_guard lock(mutex_);
  std::optional<TimePoint> freeFor;
  if (consumerBusySince_) {
    freeFor = *consumerBusySince_ + consumerWork_.value_or(interval_) * (frameWaiting_ ? 2 : 1);
  } else if (frameWaiting_ && lastReady_ && now - *lastReady_ < interval_) {
    // A frame that has only just become ready is about to be taken: the
    // consumer is as good as busy with it. One that has waited longer waits
    // for something else, and a change is grabbed as if the consumer were
    // idle, so that what it takes next is fresh.
    freeFor = *lastReady_ + consumerWork_.value_or(interval_);
  }
  TimePoint at = allowed();
  if (freeFor) at = std::max(at, *freeFor - producerWork_.value_or(Duration::zero()));
  return std::max(at, now);
}

void CapturePacer::used(TimePoint at) {
  due_ = std::max(due_, at) + interval_;
}

void CapturePacer::grabbed(TimePoint at, Duration work) {
  std::lock_guard lock(mutex_);
  // nextGrab gave the frame rate's earliest time: the change waited for it.
  const bool heldBack = at == allowed();
  used(at);
  if (!heldBack) {
    heldBackInARow_ = 0;
  } else if (heldBackInARow_ < catchUpGrabs) {
    ++heldBackInARow_;
    due_ -= catchUpStep();
  }
  lastReady_ = at + work;
  producerWork_ = averaged(producerWork_, work);
  frameWaiting_ = true;
}

void CapturePacer::passed(TimePoint at) {
  std::lock_guard lock(mutex_);
  used(at);
}

void CapturePacer::consumerBegan(TimePoint at) {
  std::lock_guard lock(mutex_);
  consumerBusySince_ = at;
  frameWaiting_ = false;
}

void CapturePacer::consumerEnded(TimePoint at) {
  std::lock_guard lock(mutex_);
  if (consumerBusySince_ && at >= *consumerBusySince_) {
    consumerWork_ = averaged(consumerWork_, at - *consumerBusySince_);
  }
  consumerBusySince_.reset();
}

CapturePacer::Duration CapturePacer::producerWork() const {
  std::lock_guard lock(mutex_);
  return producerWork_.value_or(Duration::zero());
}

CapturePacer::Duration CapturePacer::consumerWork() const {
  std::lock_guard lock(mutex_);
  return consumerWork_.value_or(interval_);
}

}  // namespace velmoria::platform
