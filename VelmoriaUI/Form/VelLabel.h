#pragma once

#include "VelmoriaUI/Font/VelSystemFont.h"
#include "VelmoriaUI/Tokens/VelColor.h"

#include <QLabel>

namespace velmoria::ui {

// A line (or a wrapped paragraph) of kit text: the scaled system font and a
// palette colour, both following the widget's environment and appearance.
class VelLabel : public QLabel {
  Q_OBJECT

 public:
  VelLabel(const QString& text, const VelSystemFontModifier& font, VelColor color, QWidget* parent = nullptr);

  VelColor color() const { return color_; }
  void setColor(VelColor color);

 protected:
  bool event(QEvent* event) override;

 private:
  void applyColor();

  VelColor color_;
};

}  // namespace velmoria::ui
