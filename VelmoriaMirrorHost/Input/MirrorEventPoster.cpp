/*
 * Carries out translated input events. Mouse, scroll, text and ordinary keys go straight to the
 * input layer during post(), while volume keys become queued jobs that call apply() later. Both
 * apply() and volumeState() start from a fresh device reading, so no level or mute is remembered
 * between calls.
 */
#include "VelmoriaMirrorHost/Input/MirrorEventPoster.h"

#include "VelmoriaMirrorHost/Input/MirrorTextChunks.h"
#include "VelmoriaPlatform/Input/InputPosting.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace velmoria {

std::shared_ptr<MirrorEventPoster> MirrorEventPoster::make(Parts parts) {
  // volumeKey() uses the job queue without a null check, so the default has to be in place before
  // the poster exists.
  if (!parts.volumeJobs) parts.volumeJobs = MirrorVolumeJobs::shared();
  // The poster must be owned by a shared_ptr, because volumeKey() calls shared_from_this(), which
  // throws otherwise. std::make_shared cannot reach the private constructor.
  return std::shared_ptr<MirrorEventPoster>(new MirrorEventPoster(std::move(parts)));
}

MirrorEventPoster::MirrorEventPoster(Parts parts) : parts_(std::move(parts)) {}

void MirrorEventPoster::post(const std::vector<MirrorMacEvent>& events) {
  for (const MirrorMacEvent& event : events) {
    std::visit(
        [&](const auto& value) {
          using Case = std::decay_t<decltype(value)>;
          // Keys come before the input check because the volume keys work without an input layer;
          // the other kinds of event are dropped when there is none.
          if constexpr (std::is_same_v<Case, MirrorMacEvent::Key>) {
            postKey(value);
          } else if (!parts_.input) {
            return;
          } else if constexpr (std::is_same_v<Case, MirrorMacEvent::Mouse>) {
            postMouse(value);
          } else if constexpr (std::is_same_v<Case, MirrorMacEvent::Scroll>) {
            // These are the same two phases at which the translator clears its scroll remainder.
            const bool newGesture =
                value.phase == MirrorScrollPhase::began || value.phase == MirrorScrollPhase::momentumBegan;
            parts_.input->scroll(value.dx, value.dy, newGesture);
          } else {
            for (const std::string& chunk : mirrorTextChunks(value.text, textChunkUnits))
              parts_.input->text(chunk);
          }
        },
        event.value);
  }
}

void MirrorEventPoster::postMouse(const MirrorMacEvent::Mouse& mouse) {
  // The pointer moves first so that a press or release lands at the event's position. A drag needs
  // nothing more than the move, as the button is already down.
  parts_.input->moveTo(mouse.at.x, mouse.at.y);
  if (mouse.action != MirrorMouseAction::down && mouse.action != MirrorMouseAction::up) return;
  const platform::InputButton button =
      mouse.button == MirrorMouseButton::left ? platform::InputButton::left : platform::InputButton::right;
  parts_.input->button(button, mouse.action == MirrorMouseAction::down);
}

void MirrorEventPoster::postKey(const MirrorMacEvent::Key& key) {
  if (const auto action = volumeActionForKeyCode(key.code)) {
    if (key.down) volumeKey(*action, key.isRepeat);  // key-ups of the volume keys do nothing
    return;
  }
  if (parts_.input) parts_.input->key(key.code, key.down);
}

void MirrorEventPoster::volumeKey(MirrorVolumeAction action, bool isRepeat) {
  // The queued job shares ownership, so the poster outlives its last owner until the job is done.
  auto self = shared_from_this();
  if (!isRepeat) {
    parts_.volumeJobs->queuePress([self, action] { self->apply(action); });
    return;
  }
  // Holding the mute key toggles once.
  if (action == MirrorVolumeAction::mute) return;
  parts_.volumeJobs->queueRepeat([self, action] { self->apply(action); });
}

MirrorVolumeSupport MirrorEventPoster::volumeSupport() {
  if (!allowed()) return {};
  // Without a device the result is "allowed" alone, which differs from the empty set of a host
  // that may not post.
  MirrorVolumeSupport support{MirrorVolumeSupport::allowed};
  if (parts_.output) {
    if (parts_.output->muteSettable()) support.insert(MirrorVolumeSupport::mute);
    if (parts_.output->volumeSettable()) support.insert(MirrorVolumeSupport::level);
  }
  return support;
}

std::optional<MirrorVolumeState> MirrorEventPoster::volumeState() {
  if (!parts_.output) return std::nullopt;
  const auto reading = parts_.output->read();
  if (!reading) return std::nullopt;
  const bool muted = reading->muted.value_or(false);
  if (reading->volume) {
    const double volume = *reading->volume;
    std::optional<std::uint8_t> level;
    // The level is a percentage: 0.5 gives 50, 1.3 gives 100 and -0.2 gives 0. A NaN must not
    // reach the integer cast, which is undefined for it; the level is then left empty and the mute
    // still reported.
    if (std::isfinite(volume)) {
      level = volume < 0 ? 0 : static_cast<std::uint8_t>(std::round(std::min(volume, 1.0) * 100));
    }
    return MirrorVolumeState(level, muted);
  }
  if (reading->muted) return MirrorVolumeState(std::nullopt, muted);
  return std::nullopt;
}

bool MirrorEventPoster::apply(MirrorVolumeAction action) {
  // Permission is asked when the job runs, so a key press queued before it was withdrawn changes
  // nothing.
  if (!allowed() || !parts_.output) return false;
  MirrorOutputDevice& output = *parts_.output;
  const auto reading = output.read();
  if (!reading) return false;
  // Availability is settled before anything is written. A volume that is not
  // a number cannot be stepped.
  const bool volumeAvailable =
      output.volumeSettable() && reading->volume.has_value() && std::isfinite(*reading->volume);
  const bool muteAvailable = output.muteSettable() && reading->muted.has_value();

  if (action == MirrorVolumeAction::mute) {
    if (!muteAvailable) return false;
    return output.writeMute(!*reading->muted);
  }
  if (!volumeAvailable) return false;
  const double step = action == MirrorVolumeAction::increase ? volumeStep : -volumeStep;
  // One step up from 0.5 writes 0.5625; from 0.97 the clamp stops it at 1.
  if (!output.writeVolume(std::clamp(*reading->volume + step, 0.0, 1.0))) return false;
  // Changing the level also unmutes, as the volume keys do.
  if (muteAvailable && *reading->muted) return output.writeMute(false);
  return true;
}

}  // namespace velmoria
