#include "VelmoriaUI/Environment/VelTint.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace velmoria::ui {

namespace {

constexpr const char* bindingName = "velmoria.tint";

// Keeps a widget's tint in step with its appearance.
class VelTintBinding : public QObject {
 public:
  VelTintBinding(QWidget* widget, VelColor color) : QObject(widget), widget_(widget), color_(color) {
    setObjectName(QString::fromLatin1(bindingName));
    widget->installEventFilter(this);
    apply();
  }

  void setColor(VelColor color) {
    color_ = color;
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
      apply();
    return false;
  }

 private:
  void apply() {
    const QColor wanted = color_.resolve(widget_);
    if (widget_->palette().color(QPalette::Highlight) == wanted &&
        widget_->palette().color(QPalette::Link) == wanted)
      return;
    // Added to what was set on the widget itself; every role nobody set is
    // still inherited from its parent.
    QPalette tint = widget_->palette();
    tint.setColor(QPalette::Highlight, wanted);
    tint.setColor(QPalette::Link, wanted);
    widget_->setPalette(tint);
  }

  QWidget* widget_;
  VelColor color_;
};

}  // namespace

void velTint(QWidget* widget, VelColor color) {
  if (!widget) return;
  QObject* existing =
      widget->findChild<QObject*>(QString::fromLatin1(bindingName), Qt::FindDirectChildrenOnly);
  if (auto* binding = dynamic_cast<VelTintBinding*>(existing)) {
    binding->setColor(color);
    return;
  }
  new VelTintBinding(widget, color);
}

}  // namespace velmoria::ui
