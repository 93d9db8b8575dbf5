#pragma once

// The design tokens: the constants every kit widget takes its sizes and
// colours from. Lengths are in device-independent pixels ("points") and are
// unscaled; a widget multiplies them by the velScale of its environment
// where its own rules say so.

#include "VelmoriaUI/Panel/PanelWidth.h"
#include "VelmoriaUI/Tokens/VelColor.h"
#include "VelmoriaUI/Tokens/VelMotion.h"
#include "VelmoriaUI/Tokens/VelShadow.h"

namespace velmoria::ui::Vel {

namespace Scale {
// The neutral scale, and the default of velScale.
inline constexpr double standard = 1.0;
// The window shell's stage hands this scale to its content.
inline constexpr double stage = 0.86;
}  // namespace Scale

namespace Radius {
// The corner radius of the shell's stage card.
inline constexpr double stage = 26;
}  // namespace Radius

namespace Layout {
// The width limits of the shell's sidebar.
inline constexpr PanelWidth sidebar{200, 236, 400};
// The narrowest the shell keeps its stage when it works out the sidebar's room.
inline constexpr double stageMinimum = 516;
// The gap between the shell's stage and the window.
inline constexpr double stageInset = 8;
// The height kept free for the title-bar buttons row.
inline constexpr double buttonsRow = 36;
// The width of a settings form and of a settings page.
inline constexpr double formWidth = 680;
// The side of a square glass-bar symbol button.
inline constexpr double glassControl = 36;
}  // namespace Layout

namespace PrimaryButton {
inline constexpr double radius = 10;
inline constexpr double height = 44;
inline constexpr double horizontalPadding = 16;
inline constexpr double verticalPadding = 12;
inline constexpr double pressedScale = 0.97;
inline constexpr double pressDuration = 0.12;
inline constexpr double disabledOpacity = 0.5;
inline constexpr double pressedOpacity = 0.7;
}  // namespace PrimaryButton

namespace Palette {
// A colour that is `light` in the light appearance and `dark` in the dark one.
constexpr VelColor dynamic(std::uint32_t light, std::uint32_t dark) {
  return VelColor{light, dark, 1.0};
}

// Primary text, tint and the primary button's fill.
inline constexpr VelColor ink = dynamic(0x111114, 0xF5F5F7);
// Text drawn on ink.
inline constexpr VelColor paper = dynamic(0xFFFFFF, 0x111114);
// Section titles and sheet lines.
inline constexpr VelColor secondaryInk = dynamic(0x3C3C43, 0xD1D1D6);
// Row subtitles and notes.
inline constexpr VelColor tertiaryInk = dynamic(0x5B5B63, 0x98989F);
inline constexpr VelColor quaternaryInk = dynamic(0x8A8A93, 0x6E6E73);
// Window and sheet background.
inline constexpr VelColor canvas = dynamic(0xF2F2F7, 0x1C1C1E);
// Raised surfaces: the form's section cards.
inline constexpr VelColor card = dynamic(0xFFFFFF, 0x2C2C2E);
inline constexpr VelColor border = dynamic(0xD4D4DA, 0x545458);
// Row dividers. The desktop has no separator colour of its own to follow,
// so this is a hairline: black at 10 % on light, white at 10 % on dark.
inline constexpr VelColor separator = VelColor{0x000000, 0xFFFFFF, 1.0}.withOpacity(0.1);
inline constexpr VelColor stage = dynamic(0xE9E9EE, 0x1C1C1E);
inline constexpr VelColor wash = dynamic(0x000000, 0xFFFFFF).withOpacity(0.07);
inline constexpr VelColor strongWash = dynamic(0x000000, 0xFFFFFF).withOpacity(0.10);
// The tint of the form switch.
inline constexpr VelColor green = dynamic(0x1E8E4A, 0x30D158);
inline constexpr VelColor deepGreen = dynamic(0x14532D, 0x30D158);
inline constexpr VelColor orange = dynamic(0x9A4A06, 0xFF9F0A);
}  // namespace Palette

}  // namespace velmoria::ui::Vel
