#include <algorithm>
#include <chrono>
#include <utility>

#include "VelmoriaMirrorHost/Clipboard/HostClipboardSession.h"
#include "VelmoriaMirrorHost/Session/MirrorHostSession.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

namespace velmoria {

namespace {

// Host-side key repeat never runs faster than this.
constexpr std::chrono::nanoseconds fastestRepeat{1'000'000'000 / 60};

bool isVolumeKeyDown(const MirrorMacEvent& event) {
  const auto* key = std::get_if<MirrorMacEvent::Key>(&event.value);
  return key && key->down && (key->code == 72 || key->code == 73 || key->code == 74);
}

}  // namespace

void MirrorHostSession::setControlledAsync(bool controlled) {
  queue_->async([weak = weak_from_this(), controlled] {
    if (auto self = weak.lock()) self->setControlled(controlled);
  });
}

void MirrorHostSession::setControlled(bool controlled) {
  if (stopping_ || controlled_ == controlled || (controlled && !controlOffered_)) return;
  controlled_ = controlled;
  if (!controlled) releaseHeldInput();
  send(MirrorMessage::control(controlled));
  clipboardSession_->setControlled(controlled);
  updateVolumeMonitoring();
}

bool MirrorHostSession::isInputBlocked() const {
  std::lock_guard lock(blockLock_);
  return inputBlocked_;
}

void MirrorHostSession::handleInput(const MirrorInputEvent& event) {
  // Refused input is dropped without a word: no control, no sink, not streaming yet, no source, blocked.
  if (!controlled_ || !input_ || !encoder_ || !source_ || isInputBlocked()) return;
  // A position or amount that is not a finite number changes nothing, not
  // even which display of a composed picture the pointer is over.
  if (!MirrorInputTranslator::carriesOnlyFiniteValues(event)) return;
  const double time = std::chrono::duration<double>(clock_->uptime()).count();
  std::vector<MirrorMacEvent> events;
  if (layout_) {
    auto routed = locateCompositePoint(event);
    if (!routed) return;
    events = translator_.translate(routed->first, routed->second, time);
  } else if (capturedDisplay_) {
    // Where the display lies is read when it becomes known and on every
    // display change, not for each event.
    if (!capturedRect_) readCapturedRect();
    if (!capturedRect_) return;
    events = translator_.translate(event, *capturedRect_, time);
  } else {
    // A window moves without any display change: asked each time.
    const auto rect = screenRect(*source_);
    if (!rect) return;
    events = translator_.translate(event, *rect, time);
  }
  postEvents(events);
  if (translator_.repeatingKey() != repeatingKey_) {
    repeatingKey_ = translator_.repeatingKey();
    scheduleKeyRepeat();
  }
}

// Positions arrive as fractions of the whole canvas; each goes to the display
// under it, as a fraction of that display.
std::optional<std::pair<MirrorInputEvent, MirrorRect>> MirrorHostSession::locateCompositePoint(
    const MirrorInputEvent& event) {
  const MirrorCompositeLayout& layout = *layout_;
  return std::visit(
      [&](const auto& value) -> std::optional<std::pair<MirrorInputEvent, MirrorRect>> {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, MirrorInputEvent::Pointer>) {
          const auto location = layout.locate({value.x, value.y});
          pointerInGap_ = !location;
          if (!location) return std::nullopt;
          lastTile_ = location;
          return std::pair{MirrorInputEvent::pointer(location->point.x, location->point.y),
                           location->tile.points};
        } else if constexpr (std::is_same_v<Case, MirrorInputEvent::Button>) {
          const auto location = layout.locate({value.x, value.y});
          if (location) {
            pointerInGap_ = false;
            lastTile_ = location;
            return std::pair{
                MirrorInputEvent::button(value.button, value.down, location->point.x, location->point.y),
                location->tile.points};
          }
          pointerInGap_ = true;
          // A press in a gap is dropped; a release lets go where the pointer last was on a display.
          if (value.down || !lastTile_) return std::nullopt;
          return std::pair{
              MirrorInputEvent::button(value.button, false, lastTile_->point.x, lastTile_->point.y),
              lastTile_->tile.points};
        } else if constexpr (std::is_same_v<Case, MirrorInputEvent::Scroll>) {
          if (value.phase == MirrorScrollPhase::began)
            scrollAccepted_ = !pointerInGap_ && lastTile_.has_value();
          if (!scrollAccepted_ || !lastTile_) return std::nullopt;
          const MirrorCompositeLayout::Tile& tile = lastTile_->tile;
          const double scale = tile.pixels.width > 0 ? tile.points.width / tile.pixels.width : 1.0;
          return std::pair{event, MirrorRect{0, 0, static_cast<double>(layout.width) * scale,
                                             static_cast<double>(layout.height) * scale}};
        } else {
          const MirrorRect rect = lastTile_ ? lastTile_->tile.points : layout.tiles.front().points;
          return std::pair{event, rect};
        }
      },
      event.value);
}

void MirrorHostSession::postEvents(const std::vector<MirrorMacEvent>& events) {
  if (!input_) return;
  input_->post(events);
  if (std::any_of(events.begin(), events.end(), isVolumeKeyDown)) updateVolumeMonitoring();
}

void MirrorHostSession::scheduleKeyRepeat() {
  if (auto timer = std::exchange(repeatTimer_, nullptr)) timer->cancel();
  if (!repeatingKey_ || !input_) return;
  const platform::KeyRepeatSettings repeat =
      services_.keyRepeat ? services_.keyRepeat() : platform::KeyRepeatSettings{};
  // Keys held on a desktop whose user switched repeat off do not repeat either.
  if (!repeat.enabled) return;
  const auto interval = std::max<std::chrono::nanoseconds>(repeat.interval, fastestRepeat);
  repeatTimer_ = makeTimer(&MirrorHostSession::repeatKey);
  repeatTimer_->schedule(repeat.delay, interval);
}

void MirrorHostSession::repeatKey() {
  if (!controlled_ || isInputBlocked()) return;
  if (auto event = translator_.repeatEvent()) postEvents({*event});
}

void MirrorHostSession::releaseHeldInput() {
  if (auto timer = std::exchange(repeatTimer_, nullptr)) timer->cancel();
  repeatingKey_.reset();
  const auto events = translator_.releaseAll();
  if (!events.empty() && input_) input_->post(events);
}

}  // namespace velmoria
