/*
 * Optional host reports become a status key or a short detail text, with an empty result meaning
 * there is nothing to show.
 */
#include "VelmoriaMirrorScreen/Menus/VolumeStatus.h"

#include "VelmoriaMirrorScreen/Words/ScreenTexts.h"

namespace velmoria::screen {

std::optional<std::string_view> volumeStatusText(const std::optional<MirrorVolumeSupport>& support) {
  if (!support) return "macVolumeUnknown";
  // The first missing flag decides: a report with allowed but neither level nor mute gives
  // "macVolumeFixed", and the mute text needs level to be present.
  if (!support->contains(MirrorVolumeSupport::allowed)) return "macInputUnavailable";
  if (!support->contains(MirrorVolumeSupport::level)) return "macVolumeFixed";
  if (!support->contains(MirrorVolumeSupport::mute)) return "macMuteUnavailable";
  return std::nullopt;
}

std::optional<QString> volumeDetailText(const std::optional<MirrorVolumeState>& state,
                                        const QLocale& locale) {
  if (!state) return std::nullopt;
  if (state->muted) return screenText("macMuted");
  if (!state->level) return std::nullopt;
  // The locale's own percent sign; the number before it as the locale writes
  // integers.
  return locale.toString(int(*state->level)) + locale.percent();
}

}  // namespace velmoria::screen
