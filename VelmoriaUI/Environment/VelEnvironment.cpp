/*
 * Keeps each setting as a dynamic property on the widget it was set on, and finds it again by
 * walking up the parents. The getters go through lookup and fall back to a default when nothing
 * was set. The setters go through store, which writes the property and then announces the change
 * down the widget tree. Nothing inherited is copied into descendants, so a read always reflects
 * the current parents.
 */
#include "VelmoriaUI/Environment/VelEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace velmoria::ui::VelEnvironment {

namespace {

constexpr const char* velScaleKey = "velmoria.velScale";
constexpr const char* formIconScaleKey = "velmoria.formIconScale";
constexpr const char* macFormRadiusKey = "velmoria.macFormRadius";
constexpr const char* textSizeKey = "velmoria.textSize";
constexpr const char* reduceMotionKey = "velmoria.reduceMotion";
constexpr const char* reduceTransparencyKey = "velmoria.reduceTransparency";
constexpr const char* increasedContrastKey = "velmoria.increasedContrast";

// The value set on the nearest of the widget and its ancestors.
QVariant lookup(const QWidget* widget, const char* key) {
  // The walk does not stop at a window, so a dialog with a parent widget inherits too. A null
  // widget skips the loop and yields an invalid value, which callers take as unset.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant value = w->property(key);
    if (value.isValid()) return value;
  }
  return {};
}

// Delivers synchronously, parent before children, and also reaches descendants that set their own
// value.
void announce(QWidget* widget) {
  QEvent event(changed());
  QCoreApplication::sendEvent(widget, &event);
  widget->updateGeometry();
  widget->update();
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) announce(child);
}

void store(QWidget* widget, const char* key, const QVariant& value) {
  // Compares with the widget's own property, not the inherited one: setting 1.0 where nothing is
  // set still stores it, and so shields the subtree from ancestors.
  if (!widget || widget->property(key) == value) return;
  // Stored before announcing, so handlers of the event already read the new value.
  widget->setProperty(key, value);
  announce(widget);
}

}  // namespace

double velScale(const QWidget* widget) {
  const QVariant value = lookup(widget, velScaleKey);
  return value.isValid() ? value.toDouble() : 1.0;
}
void setVelScale(QWidget* widget, double value) {
  store(widget, velScaleKey, value);
}

double formIconScale(const QWidget* widget) {
  const QVariant value = lookup(widget, formIconScaleKey);
  return value.isValid() ? value.toDouble() : 1.0;
}
void setFormIconScale(QWidget* widget, double value) {
  store(widget, formIconScaleKey, value);
}

double macFormRadius(const QWidget* widget) {
  const QVariant value = lookup(widget, macFormRadiusKey);
  return value.isValid() ? value.toDouble() : 22.0;
}
void setMacFormRadius(QWidget* widget, double value) {
  store(widget, macFormRadiusKey, value);
}

VelTextSize textSize(const QWidget* widget) {
  const QVariant value = lookup(widget, textSizeKey);
  return value.isValid() ? VelTextSize(value.toInt()) : VelTextSize::large;
}
void setTextSize(QWidget* widget, VelTextSize value) {
  store(widget, textSizeKey, int(value));
}

bool reduceMotion(const QWidget* widget) {
  const QVariant value = lookup(widget, reduceMotionKey);
  // An explicit false also counts as set and overrides the desktop.
  if (value.isValid()) return value.toBool();
  return desktopReducesMotion(widget);
}

bool desktopReducesMotion(const QWidget* widget) {
  // The widget style carries the desktop's animation setting: a style that
  // follows a desktop with animations turned off gives its animations no
  // time at all.
  const QStyle* style = widget ? widget->style() : QApplication::style();
  return style && style->styleHint(QStyle::SH_Widget_Animation_Duration, nullptr, widget) <= 0;
}
void setReduceMotion(QWidget* widget, bool value) {
  store(widget, reduceMotionKey, value);
}
bool reduceTransparency(const QWidget* widget) {
  // An invalid QVariant converts to false, which is the default here.
  return lookup(widget, reduceTransparencyKey).toBool();
}
void setReduceTransparency(QWidget* widget, bool value) {
  store(widget, reduceTransparencyKey, value);
}
bool increasedContrast(const QWidget* widget) {
  return lookup(widget, increasedContrastKey).toBool();
}
void setIncreasedContrast(QWidget* widget, bool value) {
  store(widget, increasedContrastKey, value);
}

QEvent::Type changed() {
  // Registered once, on the first call; registering again would give a different type that no
  // longer matches earlier comparisons.
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

}  // namespace velmoria::ui::VelEnvironment
