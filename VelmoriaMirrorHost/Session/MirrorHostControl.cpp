#include "VelmoriaMirrorHost/Session/MirrorHostControl.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "VelmoriaMirrorHost/Session/MirrorHostVolume.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Dispatch/QueueThreadCheck.h"
#include "VelmoriaPlatform/Dispatch/SystemClock.h"
#include "VelmoriaPlatform/Support/Overloaded.h"

namespace velmoria {

namespace {

// Host-side key repeat never runs faster than this.
constexpr std::chrono::nanoseconds fastestRepeat{1'000'000'000 / 60};

bool isVolumeKeyDown(const MirrorMacEvent& event) {
  const auto* key = std::get_if<MirrorMacEvent::Key>(&event.value);
  return key && key->down && (key->code == 72 || key->code == 73 || key->code == 74);
}

}  // namespace

std::shared_ptr<MirrorHostControl> MirrorHostControl::create(Parts parts) {
  return std::shared_ptr<MirrorHostControl>(new MirrorHostControl(std::move(parts)));
}

MirrorHostControl::MirrorHostControl(Parts parts)
    : queue_(std::move(parts.queue)),
      sink_(std::move(parts.sink)),
      controlOffered_(parts.controlOffered),
      inputBlock_(parts.inputBlock ? std::move(parts.inputBlock) : std::make_shared<MirrorInputBlock>()),
      volume_(std::move(parts.volume)),
      keyRepeat_(std::move(parts.keyRepeat)),
      clock_(parts.clock ? std::move(parts.clock) : platform::SystemClock::shared()),
      timers_(parts.timers ? std::move(parts.timers) : mirrorDispatchTimers()),
      controlled_(controlOffered_) {}

MirrorHostControl::~MirrorHostControl() {
  platform::checkDestroyedOnQueue(*queue_, "MirrorHostControl");
}

bool MirrorHostControl::setControlled(bool controlled) {
  if (controlled_ == controlled || (controlled && !controlOffered_)) return false;
  controlled_ = controlled;
  if (!controlled) releaseHeld();
  return true;
}

void MirrorHostControl::handle(const MirrorInputEvent& event, const Place& place) {
  // Refused input is dropped without a word: no control, no sink, not streaming yet, blocked.
  if (!controlled_ || !sink_ || !streaming_ || isBlocked()) return;
  // A position or amount that is not a finite number changes nothing, not
  // even which display of a composed picture the pointer is over.
  if (!MirrorInputTranslator::carriesOnlyFiniteValues(event)) return;
  const double time = std::chrono::duration<double>(clock_->uptime()).count();
  std::vector<MirrorMacEvent> events;
  if (layout_) {
    auto routed = locateCompositePoint(event);
    if (!routed) return;
    events = translator_.translate(routed->first, routed->second, time);
  } else {
    const auto rect = place();
    if (!rect) return;
    events = translator_.translate(event, *rect, time);
  }
  post(events);
  if (translator_.repeatingKey() != repeatingKey_) {
    repeatingKey_ = translator_.repeatingKey();
    scheduleRepeat();
  }
}

// Positions arrive as fractions of the whole canvas; each goes to the display
// under it, as a fraction of that display.
std::optional<std::pair<MirrorInputEvent, MirrorRect>> MirrorHostControl::locateCompositePoint(
    const MirrorInputEvent& event) {
  const MirrorCompositeLayout& layout = *layout_;
  using Routed = std::optional<std::pair<MirrorInputEvent, MirrorRect>>;
  // Keys and text go to the display the pointer was last over (the first one before that).
  const auto toLastTile = [&]() -> Routed {
    const MirrorRect rect = lastTile_ ? lastTile_->tile.points : layout.tiles.front().points;
    return std::pair{event, rect};
  };
  return std::visit(
      Overloaded{
          [&](const MirrorInputEvent::Pointer& pointer) -> Routed {
            const auto location = layout.locate({pointer.x, pointer.y});
            pointerInGap_ = !location;
            if (!location) return std::nullopt;
            lastTile_ = location;
            return std::pair{MirrorInputEvent::pointer(location->point.x, location->point.y),
                             location->tile.points};
          },
          [&](const MirrorInputEvent::Button& button) -> Routed {
            const auto location = layout.locate({button.x, button.y});
            if (location) {
              pointerInGap_ = false;
              lastTile_ = location;
              return std::pair{
                  MirrorInputEvent::button(button.button, button.down, location->point.x, location->point.y),
                  location->tile.points};
            }
            pointerInGap_ = true;
            // A press in a gap is dropped; a release lets go where the pointer last was on a display.
            if (button.down || !lastTile_) return std::nullopt;
            return std::pair{
                MirrorInputEvent::button(button.button, false, lastTile_->point.x, lastTile_->point.y),
                lastTile_->tile.points};
          },
          [&](const MirrorInputEvent::Scroll& scroll) -> Routed {
            if (scroll.phase == MirrorScrollPhase::began)
              scrollAccepted_ = !pointerInGap_ && lastTile_.has_value();
            if (!scrollAccepted_ || !lastTile_) return std::nullopt;
            const MirrorCompositeLayout::Tile& tile = lastTile_->tile;
            const double scale = tile.pixels.width > 0 ? tile.points.width / tile.pixels.width : 1.0;
            return std::pair{event, MirrorRect{0, 0, static_cast<double>(layout.width) * scale,
                                               static_cast<double>(layout.height) * scale}};
          },
          [&](const MirrorInputEvent::Key&) { return toLastTile(); },
          [&](const MirrorInputEvent::Text&) { return toLastTile(); },
      },
      event.value);
}

void MirrorHostControl::post(const std::vector<MirrorMacEvent>& events) {
  if (!sink_) return;
  sink_->post(events);
  if (volume_ && std::any_of(events.begin(), events.end(), isVolumeKeyDown)) volume_->update();
}

void MirrorHostControl::scheduleRepeat() {
  if (auto timer = std::exchange(repeatTimer_, nullptr)) timer->cancel();
  if (!repeatingKey_ || !sink_) return;
  const platform::KeyRepeatSettings repeat = keyRepeat_ ? keyRepeat_() : platform::KeyRepeatSettings{};
  // Keys held on a desktop whose user switched repeat off do not repeat either.
  if (!repeat.enabled) return;
  const auto interval = std::max<std::chrono::nanoseconds>(repeat.interval, fastestRepeat);
  repeatTimer_ = timers_(queue_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->repeatKey();
  });
  repeatTimer_->schedule(repeat.delay, interval);
}

void MirrorHostControl::repeatKey() {
  if (!controlled_ || isBlocked()) return;
  if (auto event = translator_.repeatEvent()) post({*event});
}

void MirrorHostControl::releaseHeld() {
  if (auto timer = std::exchange(repeatTimer_, nullptr)) timer->cancel();
  repeatingKey_.reset();
  const auto events = translator_.releaseAll();
  if (!events.empty() && sink_) sink_->post(events);
}

}  // namespace velmoria
