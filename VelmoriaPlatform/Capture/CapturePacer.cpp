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
    : origin_(origin), interval_(std::max(interval, Duration(1))) {}

std::int64_t CapturePacer::indexAtOrAfter(TimePoint time) const {
  if (time <= origin_) return 0;
  const std::int64_t since = (time - origin_).count();
  return (since + interval_.count() - 1) / interval_.count();
}

std::int64_t CapturePacer::indexAtOrBefore(TimePoint time) const {
  if (time <= origin_) return 0;
  return (time - origin_).count() / interval_.count();
}

CapturePacer::TimePoint CapturePacer::point(std::int64_t index) const {
  return origin_ + interval_ * index;
}

CapturePacer::TimePoint CapturePacer::nextGrab(TimePoint now) const {
  std::lock_guard lock(mutex_);
  std::optional<TimePoint> freeFor;
  if (consumerBusySince_) {
    freeFor = *consumerBusySince_ + consumerWork_.value_or(interval_) * (frameWaiting_ ? 2 : 1);
  } else if (frameWaiting_ && lastReady_ && now - *lastReady_ < interval_) {
    // A frame that has only just become ready is about to be taken: the
    // consumer is as good as busy with it. One that has waited longer waits
    // for something else, and the grid keeps it fresh meanwhile.
    freeFor = *lastReady_ + consumerWork_.value_or(interval_);
  }
  if (!freeFor) return point(std::max(indexAtOrAfter(now), lastIndex_ + 1));
  TimePoint at = *freeFor - producerWork_.value_or(Duration::zero());
  if (lastUsed_) at = std::max(at, *lastUsed_ + interval_);
  return std::max(at, now);
}

void CapturePacer::grabbed(TimePoint at, Duration work) {
  std::lock_guard lock(mutex_);
  lastIndex_ = std::max(lastIndex_, indexAtOrBefore(at));
  lastUsed_ = lastUsed_ ? std::max(*lastUsed_, at) : at;
  lastReady_ = at + work;
  producerWork_ = averaged(producerWork_, work);
  frameWaiting_ = true;
}

void CapturePacer::passed(TimePoint at) {
  std::lock_guard lock(mutex_);
  lastIndex_ = std::max(lastIndex_, indexAtOrBefore(at));
  lastUsed_ = lastUsed_ ? std::max(*lastUsed_, at) : at;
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
