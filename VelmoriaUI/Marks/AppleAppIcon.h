#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace velmoria::ui {

class MacFormSymbol;

// The icon of one of ten everyday apps, by name ("calendar", "reminders",
// "contacts", "mail", "messages", "notes", "audio", "home",
// "notifications", "location"; exact, case-sensitive). A known icon is
// stretched, smoothly, over the whole widget and asks for no size of its
// own. Any other name shows the "app" symbol as a MacFormSymbol without a
// label instead (19 × formIconScale in a 28 × formIconScale square).
class AppleAppIcon : public QWidget {
  Q_OBJECT

 public:
  explicit AppleAppIcon(const QString& app, QWidget* parent = nullptr);

  const QString& app() const { return app_; }
  // The ten names, in the order above.
  static const QStringList& iconNames();
  // The "app" symbol shown for an unknown name; null for a known one.
  MacFormSymbol* fallback() const { return fallback_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString app_;
  MacFormSymbol* fallback_ = nullptr;
};

}  // namespace velmoria::ui
