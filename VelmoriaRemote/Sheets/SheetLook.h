#pragma once

#include "VelmoriaUI/Font/VelSystemFont.h"

namespace velmoria {

// What the pairing sheets share: their width, margin and spacing in points,
// and the faces of their title and body text.
inline constexpr int sheetWidth = 400;
inline constexpr int sheetMargin = 24;
inline constexpr int sheetSpacing = 14;
inline const ui::VelSystemFontModifier sheetTitleFont{
    QFont::Bold, std::nullopt, {17, ui::VelTextStyle::headline}};
inline const ui::VelSystemFontModifier sheetBodyFont{
    QFont::Normal, std::nullopt, {13, ui::VelTextStyle::body}};

}  // namespace velmoria
