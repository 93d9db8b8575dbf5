/*
 * Builds system fonts scaled to the user's text size and keeps them applied to widgets.
 * velSystemFont() attaches one binding object per widget, or gives the existing one a new
 * modifier. The binding filters the widget's events and recomputes the font from the modifier when
 * the environment, parent or screen changes.
 */
#include "VelmoriaUI/Font/VelSystemFont.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"

#include <QEvent>
#include <QFontDatabase>
#include <QWidget>

namespace velmoria::ui {

namespace {

constexpr const char* fontBindingName = "velmoria.systemFont";

QFont baseFont(std::optional<VelFontDesign> design) {
  switch (design.value_or(VelFontDesign::standard)) {
    case VelFontDesign::monospaced:
      return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    case VelFontDesign::serif: {
      QFont font(QStringLiteral("serif"));
      font.setStyleHint(QFont::Serif);
      return font;
    }
    case VelFontDesign::standard:
    case VelFontDesign::rounded:
      // Desktops ship no rounded system face; the standard one stands in.
      return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  }
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// Keeps a widget's font in step with its environment.
class VelFontBinding : public QObject {
 public:
  // As a child of the widget the binding is deleted with it, and its object name is how
  // velSystemFont() finds it again.
  VelFontBinding(QWidget* widget, const VelSystemFontModifier& modifier)
      : QObject(widget), widget_(widget), modifier_(modifier) {
    setObjectName(QString::fromLatin1(fontBindingName));
    widget->installEventFilter(this);
    apply();
  }

  void setModifier(const VelSystemFontModifier& modifier) {
    modifier_ = modifier;
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A new parent can bring another environment, and a new screen another logical DPI; both feed
    // into the font.
    if (watched == widget_ &&
        (event->type() == VelEnvironment::changed() || event->type() == QEvent::ParentChange ||
         event->type() == QEvent::ScreenChangeInternal))
      apply();
    return false;
  }

 private:
  void apply() {
    const QFont font = modifier_.font(widget_);
    // Setting a font notifies the widget and its children, so an equal one is not set again.
    if (widget_->font() != font) widget_->setFont(font);
  }

  QWidget* widget_;
  VelSystemFontModifier modifier_;
};

}  // namespace

QFont VelSystemFontModifier::font(VelTextSize textSize, double logicalDpi) const {
  QFont result = baseFont(design);
  // Converts pixels to points: 13 at the standard text size becomes 9.75 points at 96 DPI. A DPI
  // of zero or less falls back to 96.
  result.setPointSizeF(size.value(textSize) * 72.0 / (logicalDpi > 0 ? logicalDpi : 96.0));
  result.setWeight(weight);
  return result;
}

QFont VelSystemFontModifier::font(const QWidget* widget) const {
  return font(VelEnvironment::textSize(widget), widget ? widget->logicalDpiY() : 96.0);
}

void velSystemFont(QWidget* widget, double size, QFont::Weight weight, std::optional<VelFontDesign> design,
                   VelTextStyle relativeTo) {
  velSystemFont(widget, VelSystemFontModifier{weight, design, VelScaledMetric{size, relativeTo}});
}

void velSystemFont(QWidget* widget, const VelSystemFontModifier& modifier) {
  if (!widget) return;
  QObject* existing =
      widget->findChild<QObject*>(QString::fromLatin1(fontBindingName), Qt::FindDirectChildrenOnly);
  // The binding class has no Q_OBJECT macro, so Qt's own casts cannot tell its type; it is looked
  // up by name and then checked with dynamic_cast. A second binding would fight the first over the
  // font.
  if (auto* binding = dynamic_cast<VelFontBinding*>(existing)) {
    binding->setModifier(modifier);
    return;
  }
  new VelFontBinding(widget, modifier);
}

}  // namespace velmoria::ui
