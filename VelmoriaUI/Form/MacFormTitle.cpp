#include "VelmoriaUI/Form/MacFormTitle.h"

#include "VelmoriaUI/Tokens/Vel.h"

#include <QEvent>

#include <cmath>

namespace velmoria::ui {

MacFormTitle::MacFormTitle(const QString& title, QWidget* parent)
    : VelLabel(title, {QFont::Bold, std::nullopt, {29, VelTextStyle::largeTitle}}, Vel::Palette::ink,
               parent) {
  setWordWrap(true);
  setContentsMargins(0, 8, 0, 4);
  QFont tracked = font();
  tracked.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  setFont(tracked);
}

bool MacFormTitle::event(QEvent* event) {
  // The scaled font is set afresh when the text size changes; keep the
  // tracking on it.
  // (Qt keeps the spacing in 64ths of a pixel.)
  if (event->type() == QEvent::FontChange && (font().letterSpacingType() != QFont::AbsoluteSpacing ||
                                              std::abs(font().letterSpacing() - tracking) > 1.0 / 64)) {
    QFont tracked = font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    setFont(tracked);
  }
  return VelLabel::event(event);
}

}  // namespace velmoria::ui
