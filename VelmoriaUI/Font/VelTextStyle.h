#pragma once

namespace velmoria::ui {

// The text styles a scaled size can follow.
enum class VelTextStyle {
  largeTitle,
  title,
  title2,
  title3,
  headline,
  subheadline,
  body,
  callout,
  footnote,
  caption,
  caption2,
};

// The user's text size, smallest to largest; `large` is the standard size,
// at which every scaled font has exactly its requested size.
enum class VelTextSize {
  xSmall,
  small,
  medium,
  large,
  xLarge,
  xxLarge,
  xxxLarge,
  accessibility1,
  accessibility2,
  accessibility3,
  accessibility4,
  accessibility5,
};

// The size of `style` at `size` divided by its size at the standard text
// size. Each style grows at its own rate: the large accessibility sizes
// enlarge small styles (footnote, captions) more than body text.
double textScale(VelTextStyle style, VelTextSize size);

}  // namespace velmoria::ui
