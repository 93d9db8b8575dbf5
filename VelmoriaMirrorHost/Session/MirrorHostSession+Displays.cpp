/*
 * Follows changes to the computer's displays, tells the viewer which ones exist, and ends the
 * connection when the picture being sent no longer fits them. capturedDisplayKnown() records the
 * display and its size, and displaysChanged() compares later listings with that record. A
 * composite must keep matching its layout as well.
 */
#include <algorithm>
#include <utility>

#include "VelmoriaMirrorHost/Displays/makeDisplayList.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

void MirrorHostSession::watchDisplays() {
  if (displayWatch_) return;
  std::weak_ptr<MirrorHostSession> weak = weak_from_this();
  std::weak_ptr<platform::DispatchQueue> queue = queue_;
  auto changed = [weak, queue] {
    if (auto target = queue.lock()) {
      target->async([weak] {
        if (auto self = weak.lock()) self->displaysChanged();
      });
    }
  };
  // On the watcher's thread: input stops at once, the session ends on its
  // queue. The session is locked only there, so that it is never released
  // on the watcher's thread (whose stop it would wait for).
  auto began = [block = inputBlock_, weak, queue] {
    block->configurationBegan();
    if (auto target = queue.lock()) {
      target->async([weak] {
        if (auto self = weak.lock()) self->displayConfigurationBegan();
      });
    }
  };
  displayWatch_ = parts_.makeDisplayWatch(changed, began);
}

std::optional<std::pair<MirrorCompositeLayout, std::uint32_t>> MirrorHostSession::compositeLayout(
    const std::vector<MirrorRemoteDisplay>& displays) const {
  if (displays.empty()) return std::nullopt;
  const auto main = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.isMain; });
  // The main display represents the composite, or the first listed when none is marked main: for
  // ids 5 and 7 with 7 as main the result is 7, with no main it is 5.
  const std::uint32_t representative = main != displays.end() ? main->id : displays.front().id;
  const auto list = makeDisplayList(displays, representative);
  if (!list) return std::nullopt;
  auto layout = MirrorCompositeLayout::make(list->displays, captureLongEdge());
  if (!layout) return std::nullopt;
  return std::pair{std::move(*layout), representative};
}

void MirrorHostSession::sendDisplays(std::optional<std::vector<MirrorRemoteDisplay>> displays) {
  if (!displaysWanted_ || stopping_ || !channel_ || !capturedDisplay_) return;
  const std::vector<MirrorRemoteDisplay> current = displays ? std::move(*displays) : parts_.listDisplays();
  auto list = makeDisplayList(current, *capturedDisplay_);
  if (!list) return;
  // Without a registered watch, showing all is not offered, since display changes during a
  // composite would go unnoticed. The flag is set before the comparison below, so a change in it
  // alone is enough to send the list again.
  list->canShowAll = displayWatch_ && displayWatch_->registered() && compositeLayout(current).has_value();
  list->isShowingAll = layout_.has_value();
  if (list == sentDisplays_) return;
  sentDisplays_ = list;
  send(MirrorMessage::displays(std::move(*list)));
}

void MirrorHostSession::capturedDisplayKnown(std::uint32_t displayID) {
  const auto displays = parts_.listDisplays();
  // Displays can change between planning the composite and the capture starting, so the layout is
  // checked before anything is recorded.
  if (layout_ && !layout_->matches(displays)) {
    log("Composite displays changed");
    return endConnection();
  }
  capturedDisplay_ = displayID;
  readCapturedRect();
  const auto shown =
      std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == displayID; });
  // A display absent from the list leaves capturedSize_ as it was; while that is empty,
  // displaysChanged() skips its size check.
  if (shown != displays.end()) capturedSize_ = std::pair{shown->width, shown->height};
  sendDisplays(displays);
}

void MirrorHostSession::displaysChanged() {
  if (stopping_ || !capturedDisplay_) return;
  const auto displays = parts_.listDisplays();
  if (displays.empty()) {
    // An empty list is not taken as proof that a single display is gone, so that session carries
    // on; a composite ends because its layout cannot be confirmed.
    if (!layout_) return;
    log("Composite displays unreadable");
    return endConnection();
  }
  if (layout_ && !layout_->matches(displays)) {
    log("Composite displays changed");
    return endConnection();
  }
  const auto shown = std::find_if(displays.begin(), displays.end(),
                                  [&](const auto& d) { return d.id == *capturedDisplay_; });
  if (shown == displays.end()) {
    log("Captured display removed");
    return endConnection();
  }
  // Going from 1920x1080 to 1280x720 ends the connection, while a single display that only moves
  // gets its rectangle and list refreshed.
  if (capturedSize_ && *capturedSize_ != std::pair{shown->width, shown->height}) {
    log("Captured display changed size");
    return endConnection();
  }
  readCapturedRect();
  sendDisplays(displays);
}

void MirrorHostSession::readCapturedRect() {
  if (capturedDisplay_) capturedRect_ = parts_.screenRect(MirrorCaptureSource::display(*capturedDisplay_));
}

void MirrorHostSession::displayConfigurationBegan() {
  // Only a composite ends this early; a single display waits for displaysChanged() to judge the
  // outcome.
  if (stopping_ || !layout_) return;
  log("Display configuration began");
  endConnection();
}

}  // namespace velmoria
