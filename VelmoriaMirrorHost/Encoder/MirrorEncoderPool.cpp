/*
 * Lends platform encoders to sessions and takes them back for reuse. take() wraps an idle or newly
 * opened encoder in a shared_ptr whose deleter calls giveBack(), so returning one needs no
 * explicit call. giveBack() appends it to the idle list, trims the list from the front and arms a
 * timer for closeExpired(). The mutex covers only the list; opening and closing encoders happen
 * outside it, so a slow one does not hold up other callers.
 */
#include "VelmoriaMirrorHost/Encoder/MirrorEncoderPool.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "VelmoriaMirrorHost/Encoder/MirrorEncoder.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Video/VideoEncoder.h"

namespace velmoria {

std::shared_ptr<MirrorEncoderPool> MirrorEncoderPool::create(Options options) {
  return std::shared_ptr<MirrorEncoderPool>(new MirrorEncoderPool(std::move(options)));
}

MirrorEncoderPool::MirrorEncoderPool(Options options)
    : options_(std::move(options)), queue_(platform::DispatchQueue::create("mirror.host.encoders")) {}

// Defined here because idle_ owns VideoEncoder objects through unique_ptr, and the header only
// forward declares that type.
MirrorEncoderPool::~MirrorEncoderPool() = default;

std::shared_ptr<MirrorHostEncoding> MirrorEncoderPool::take(const MirrorEncoderSettings& settings) {
  std::unique_ptr<platform::VideoEncoder> video;
  {
    std::lock_guard lock(mutex_);
    // The one that waited least: the others may be closed sooner.
    const auto found = std::find_if(idle_.rbegin(), idle_.rend(),
                                    [&](const Idle& idle) { return idle.settings == settings; });
    if (found != idle_.rend()) {
      video = std::move(found->video);
      // A reverse iterator's base() points one element past it, so it is advanced first to make
      // base() name the element found.
      idle_.erase(std::next(found).base());
    }
  }
  // Recorded before opening, since afterwards `video` is set either way.
  const bool reused = video != nullptr;
  if (!reused) video = MirrorEncoder::open(settings, options_.encoder);
  // Back here once nothing holds it, or closed where the pool is gone.
  std::shared_ptr<platform::VideoEncoder> shared(
      video.release(), [weak = weak_from_this(), settings](platform::VideoEncoder* released) {
        std::unique_ptr<platform::VideoEncoder> owned(released);
        if (auto pool = weak.lock()) pool->giveBack(settings, std::move(owned));
      });
  return std::make_shared<MirrorEncoder>(std::move(shared),
                                         MirrorEncoder::Stream{.startsAfterAnother = reused});
}

std::size_t MirrorEncoderPool::idleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

void MirrorEncoderPool::giveBack(const MirrorEncoderSettings& settings,
                                 std::unique_ptr<platform::VideoEncoder> video) {
  std::vector<Idle> surplus;
  {
    std::lock_guard lock(mutex_);
    // Appending with the current time under the lock keeps the list ordered by `since`; the
    // trimming below and closeExpired() both rely on that.
    idle_.push_back({settings, std::move(video), std::chrono::steady_clock::now()});
    std::int64_t pixels = 0;
    for (const Idle& idle : idle_) pixels += std::int64_t{idle.settings.width} * idle.settings.height;
    auto kept = idle_.begin();
    // With the default limit of 2,073,600 pixels, a waiting 1280x720 encoder (921,600) and a
    // returning 1920x1080 one make 2,995,200, so the older is dropped and the sum is back at the
    // limit. An encoder larger than the limit on its own is dropped at once.
    for (; kept != idle_.end() && pixels > options_.maxIdlePixels; ++kept) {
      pixels -= std::int64_t{kept->settings.width} * kept->settings.height;
    }
    std::move(idle_.begin(), kept, std::back_inserter(surplus));
    idle_.erase(idle_.begin(), kept);
  }
  // Closing an encoder takes a moment: never on the thread that let it go.
  queue_->async([surplus = std::make_shared<std::vector<Idle>>(std::move(surplus))] { surplus->clear(); });
  // Each return arms its own timer. The weak reference lets the pool go while timers are pending.
  queue_->after(options_.idleTimeout, [weak = weak_from_this()] {
    if (auto pool = weak.lock()) pool->closeExpired();
  });
}

void MirrorEncoderPool::closeExpired() {
  std::vector<Idle> expired;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Stops at the first encoder still within its time; those behind it came back later. One that
    // was taken and returned has a fresh `since`, so its earlier timer leaves it alone.
    const auto firstKept = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& idle) {
      return now - idle.since < options_.idleTimeout;
    });
    std::move(idle_.begin(), firstKept, std::back_inserter(expired));
    idle_.erase(idle_.begin(), firstKept);
  }
  // Closed here, outside the lock.
}

}  // namespace velmoria
