/*
 * Turns the primary-button tokens into lengths, a font, colours and a shadow choice; apart from
 * opacity, which also reads the busy flag, each result depends on the arguments alone.
 */
#include "VelmoriaUI/Button/VelButtonStyle.h"

#include "VelmoriaUI/Tokens/Vel.h"

namespace velmoria::ui {

VelButtonStyle::Metrics VelButtonStyle::metrics(double s) {
  using namespace Vel::PrimaryButton;
  // Filled by position, so the order must match the fields of Metrics. At s = 2 the spacing is 16
  // and the font size 30, while the border width stays 2.
  return Metrics{radius * s, height * s, horizontalPadding * s, verticalPadding * s, 8 * s, 15 * s, 2};
}

VelSystemFontModifier VelButtonStyle::font(double scale) {
  return VelSystemFontModifier{QFont::DemiBold, std::nullopt, {15 * scale, VelTextStyle::subheadline}};
}

VelColor VelButtonStyle::labelColor(Kind kind) {
  return kind == Kind::primary ? Vel::Palette::paper : Vel::Palette::ink;
}

double VelButtonStyle::pressScale(double pressedness, bool reduceMotion) {
  if (reduceMotion) return 1;
  return 1 - (1 - Vel::PrimaryButton::pressedScale) * pressedness;
}

double VelButtonStyle::opacity(bool enabled, Motion motion, double pressedness) const {
  // Tested before motion, so pressedness cannot change a disabled button; a disabled but busy one
  // falls through.
  if (!enabled && !busy) return Vel::PrimaryButton::disabledOpacity;
  if (motion == Motion::reduced) return 1 - (1 - Vel::PrimaryButton::pressedOpacity) * pressedness;
  return 1;
}

const Vel::Shadow::Stack& VelButtonStyle::shadowStack(VelAppearance appearance, bool hovering) {
  if (appearance == VelAppearance::dark)
    return hovering ? Vel::Shadow::primaryDarkHover : Vel::Shadow::primaryDark;
  return hovering ? Vel::Shadow::primaryHover : Vel::Shadow::primary;
}

}  // namespace velmoria::ui
