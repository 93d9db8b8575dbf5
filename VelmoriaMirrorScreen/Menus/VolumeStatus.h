#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <string_view>

#include "VelmoriaMirror/Volume/MirrorVolumeState.h"
#include "VelmoriaMirror/Volume/MirrorVolumeSupport.h"

namespace velmoria::screen {

// Why volume items are unavailable, from the host's last support report:
// not reported yet, no input at all, a fixed level, no mute; none when the
// host can do everything.
std::optional<std::string_view> volumeStatusText(const std::optional<MirrorVolumeSupport>& support);

// The volume submenu's second line: "muted" over any level, else the level
// as a percentage in `locale`; none without a report or a level.
std::optional<QString> volumeDetailText(const std::optional<MirrorVolumeState>& state,
                                        const QLocale& locale = QLocale());

}  // namespace velmoria::screen
