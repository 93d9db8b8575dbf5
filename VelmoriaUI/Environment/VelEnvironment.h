#pragma once

#include "VelmoriaUI/Font/VelTextStyle.h"

#include <QEvent>

class QWidget;

namespace velmoria::ui {

// Values a container hands down to the widgets inside it. A value set on a
// widget holds for it and every descendant, up to the next descendant that
// sets its own; a widget with no value set on it or any ancestor reads the
// default. Nothing is process-wide: two windows can differ.
//
// Setting a value sends a VelEnvironment::changed() event to the widget and
// every descendant, and asks each to lay itself out and repaint; kit widgets
// read their values afresh whenever they measure or paint.
namespace VelEnvironment {

// The scale a container applies to the kit's lengths (1 unless a container
// such as the shell's stage sets one).
double velScale(const QWidget* widget);
void setVelScale(QWidget* widget, double value);

// The scale of the form's row icons (default 1).
double formIconScale(const QWidget* widget);
void setFormIconScale(QWidget* widget, double value);

// The corner radius of the form's section cards (default 22).
double macFormRadius(const QWidget* widget);
void setMacFormRadius(QWidget* widget, double value);

// The user's text size (default: the standard size).
VelTextSize textSize(const QWidget* widget);
void setTextSize(QWidget* widget, VelTextSize value);

// Accessibility wishes of the user (all off by default, except that
// reduced motion follows the desktop's animation setting until a container
// sets it).
bool reduceMotion(const QWidget* widget);
void setReduceMotion(QWidget* widget, bool value);
// Whether the desktop has animations turned off, as the widget's style
// (which follows the desktop) tells.
bool desktopReducesMotion(const QWidget* widget);
bool reduceTransparency(const QWidget* widget);
void setReduceTransparency(QWidget* widget, bool value);
bool increasedContrast(const QWidget* widget);
void setIncreasedContrast(QWidget* widget, bool value);

// The event type sent when a value changes above or at a widget.
QEvent::Type changed();

}  // namespace VelEnvironment

}  // namespace velmoria::ui
