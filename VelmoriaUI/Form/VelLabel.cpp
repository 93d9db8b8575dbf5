/*
 * Draws text in a colour resolved against the widget itself. The constructor, the setter and the
 * watched events all end in the same step, which writes the resolved colour into the palette
 * before QLabel handles the event.
 */
#include "VelmoriaUI/Form/VelLabel.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"

#include <QEvent>

namespace velmoria::ui {

VelLabel::VelLabel(const QString& text, const VelSystemFontModifier& font, VelColor color, QWidget* parent)
    : QLabel(text, parent), color_(color) {
  setTextFormat(Qt::PlainText);
  velSystemFont(this, font);
  applyColor();
}

void VelLabel::setColor(VelColor color) {
  color_ = color;
  applyColor();
}

bool VelLabel::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::Polish:
      applyColor();
      break;
    default:
      if (event->type() == VelEnvironment::changed()) applyColor();
      break;
  }
  return QLabel::event(event);
}

void VelLabel::applyColor() {
  const QColor wanted = color_.resolve(this);
  // Setting a palette sends another PaletteChange, which lands here again; this early return ends
  // that loop.
  if (palette().color(QPalette::WindowText) == wanted) return;
  QPalette changed = palette();
  changed.setColor(QPalette::WindowText, wanted);
  changed.setColor(QPalette::Text, wanted);
  setPalette(changed);
}

}  // namespace velmoria::ui
