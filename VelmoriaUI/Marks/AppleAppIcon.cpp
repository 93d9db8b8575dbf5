#include "VelmoriaUI/Marks/AppleAppIcon.h"

#include "VelmoriaUI/Form/MacFormSymbol.h"
#include "VelmoriaUI/Marks/VelAssets.h"

#include <QGridLayout>
#include <QPainter>

namespace velmoria::ui {

const QStringList& AppleAppIcon::iconNames() {
  static const QStringList names = {
      QStringLiteral("calendar"), QStringLiteral("reminders"), QStringLiteral("contacts"),
      QStringLiteral("mail"),     QStringLiteral("messages"),  QStringLiteral("notes"),
      QStringLiteral("audio"),    QStringLiteral("home"),      QStringLiteral("notifications"),
      QStringLiteral("location"),
  };
  return names;
}

AppleAppIcon::AppleAppIcon(const QString& app, QWidget* parent) : QWidget(parent), app_(app) {
  if (iconNames().contains(app_)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Returning here leaves `fallback_` null and the widget without a layout.
    return;
  }
  fallback_ = new MacFormSymbol(QStringLiteral("app"));
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the symbol to the layout makes this widget its parent and so its owner.
  layout->addWidget(fallback_, 0, 0, Qt::AlignCenter);
}

QSize AppleAppIcon::sizeHint() const {
  // An invalid size tells layouts there is no preference; with the symbol, QWidget answers from
  // the layout.
  return fallback_ ? QWidget::sizeHint() : QSize();
}

QSize AppleAppIcon::minimumSizeHint() const {
  return fallback_ ? QWidget::minimumSizeHint() : QSize();
}

void AppleAppIcon::paintEvent(QPaintEvent*) {
  if (fallback_) return;
  QPainter painter(this);
  VelAssets::paint(painter, app_, rect(), VelAssets::Fit::fill);
}

}  // namespace velmoria::ui
