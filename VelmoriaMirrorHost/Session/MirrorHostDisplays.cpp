/*
 * Turns display changes into either a fresh list for the viewer or the end of the session. Watcher
 * calls hop to the queue, where the displays are read again and held against the remembered
 * layout, captured display and size; only if these still fit does control reach the sending step.
 * A request for the list and the start of the capture may come in either order, since sending
 * waits until both are known.
 */
#include "VelmoriaMirrorHost/Session/MirrorHostDisplays.h"

#include <algorithm>
#include <utility>

#include "VelmoriaMirrorHost/Displays/makeDisplayList.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"

namespace velmoria {

std::shared_ptr<MirrorHostDisplays> MirrorHostDisplays::create(Parts parts) {
  // Construction and watching are separate steps because weak_from_this() yields an empty pointer
  // until a shared_ptr owns the object.
  auto displays = std::shared_ptr<MirrorHostDisplays>(new MirrorHostDisplays(std::move(parts)));
  displays->watch();
  return displays;
}

MirrorHostDisplays::MirrorHostDisplays(Parts parts)
    : queue_(std::move(parts.queue)),
      channel_(parts.channel),
      listDisplays_(std::move(parts.listDisplays)),
      screenRect_(std::move(parts.screenRect)),
      makeDisplayWatch_(std::move(parts.makeDisplayWatch)),
      inputBlock_(std::move(parts.inputBlock)),
      longEdge_(parts.longEdge),
      end_(std::move(parts.end)) {}

MirrorHostDisplays::~MirrorHostDisplays() {
  platform::checkDestroyedOnQueue(*queue_, "MirrorHostDisplays");
}

void MirrorHostDisplays::watch() {
  std::weak_ptr<MirrorHostDisplays> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  auto changed = [weak, queue] {
    if (auto target = queue.lock()) {
      target->async([weak] {
        if (auto self = weak.lock()) self->changed();
      });
    }
  };
  // On the watcher's thread: input stops at once, the session ends on its queue.
  auto began = [block = inputBlock_, weak, queue] {
    block->configurationBegan();
    if (auto target = queue.lock()) {
      target->async([weak] {
        if (auto self = weak.lock()) self->configurationBegan();
      });
    }
  };
  watch_ = makeDisplayWatch_(changed, began);
}

void MirrorHostDisplays::listWanted() {
  if (wanted_ || stopped_) return;
  wanted_ = true;
  send();
}

std::optional<MirrorHostDisplays::Composite> MirrorHostDisplays::compositeLayout(
    const std::vector<MirrorRemoteDisplay>& displays) const {
  if (displays.empty()) return std::nullopt;
  // The main display stands for the composite, or the first listed one if none is marked main; the
  // empty check above keeps front() valid.
  const auto main = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.isMain; });
  const std::uint32_t representative = main != displays.end() ? main->id : displays.front().id;
  const auto list = makeDisplayList(displays, representative);
  if (!list) return std::nullopt;
  auto layout = MirrorCompositeLayout::make(list->displays, longEdge_);
  if (!layout) return std::nullopt;
  return std::pair{std::move(*layout), representative};
}

std::optional<MirrorHostDisplays::Composite> MirrorHostDisplays::showAll() {
  // Without a watcher a change of the displays could not be followed.
  if (!watch_ || !watch_->registered()) return std::nullopt;
  auto composite = compositeLayout(listDisplays_());
  if (!composite) return std::nullopt;
  // Remembered only once a layout exists, so a failed attempt leaves both the layout and the input
  // block as they were.
  layout_ = composite->first;
  inputBlock_->compositeStarted();
  return composite;
}

void MirrorHostDisplays::send(std::optional<std::vector<MirrorRemoteDisplay>> displays) {
  if (!wanted_ || stopped_ || !capturedDisplay_) return;
  const auto channel = channel_.lock();
  if (!channel) return;
  // A caller that has already read the displays passes them in, so its checks and the list sent
  // rest on the same reading.
  const std::vector<MirrorRemoteDisplay> current = displays ? std::move(*displays) : listDisplays_();
  auto list = makeDisplayList(current, *capturedDisplay_);
  if (!list) return;
  // Both flags are set before the comparison below, which holds the finished list against the last
  // one sent.
  list->canShowAll = watch_ && watch_->registered() && compositeLayout(current).has_value();
  list->isShowingAll = layout_.has_value();
  if (list == sent_) return;
  // Copied before the next line moves the list away.
  sent_ = list;
  channel->send(MirrorMessage::displays(std::move(*list)));
}

void MirrorHostDisplays::captured(std::uint32_t displayID) {
  const auto displays = listDisplays_();
  // Catches a change between showAll() and the start of the capture, before anything is recorded
  // or sent.
  if (layout_ && !layout_->matches(displays)) return end_("Composite displays changed");
  capturedDisplay_ = displayID;
  readCapturedRect();
  const auto shown =
      std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == displayID; });
  if (shown != displays.end()) capturedSize_ = std::pair{shown->width, shown->height};
  send(displays);
}

void MirrorHostDisplays::changed() {
  if (stopped_ || !capturedDisplay_) return;
  const auto displays = listDisplays_();
  // An empty reading is not taken as removal of a single captured display: the session goes on
  // with its last known state. A composite ends, as its layout can no longer be confirmed.
  if (displays.empty()) {
    if (!layout_) return;
    return end_("Composite displays unreadable");
  }
  if (layout_ && !layout_->matches(displays)) return end_("Composite displays changed");
  const auto shown = std::find_if(displays.begin(), displays.end(),
                                  [&](const auto& d) { return d.id == *capturedDisplay_; });
  if (shown == displays.end()) return end_("Captured display removed");
  // A display captured at 1920 by 1080 and now listed at 2560 by 1440 ends the session; one that
  // only moved passes, and its rectangle is read again below.
  if (capturedSize_ && *capturedSize_ != std::pair{shown->width, shown->height})
    return end_("Captured display changed size");
  readCapturedRect();
  send(displays);
}

void MirrorHostDisplays::configurationBegan() {
  // Without a composite the beginning is ignored, and changed() judges the outcome.
  if (stopped_ || !layout_) return;
  end_("Display configuration began");
}

void MirrorHostDisplays::readCapturedRect() {
  if (capturedDisplay_) capturedRect_ = screenRect_(MirrorCaptureSource::display(*capturedDisplay_));
}

std::optional<MirrorRect> MirrorHostDisplays::place(const MirrorCaptureSource& source) {
  if (!capturedDisplay_) return screenRect_(source);
  // A rectangle that could not be read stays empty, so the next call tries again.
  if (!capturedRect_) readCapturedRect();
  return capturedRect_;
}

void MirrorHostDisplays::stop() {
  // Calls already queued by the watcher may still run after this; they check the flag and return.
  stopped_ = true;
  // Emptying the member first makes a second stop() find no watcher, and showAll() refuse from
  // then on.
  if (auto watch = std::exchange(watch_, nullptr)) {
    if (watch->registered()) watch->unregister();
  }
}

}  // namespace velmoria
