#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace velmoria::ui {

// A row icon: the symbol `name` at 19 × formIconScale points in ink, centred
// in a square of 28 × formIconScale. With a label it is one accessible
// element announced with that label; without one it is hidden from
// assistive technologies.
class MacFormSymbol : public QWidget {
  Q_OBJECT

 public:
  explicit MacFormSymbol(const QString& name, QWidget* parent = nullptr);
  MacFormSymbol(const QString& name, const QString& label, QWidget* parent = nullptr);

  const QString& name() const { return name_; }
  const std::optional<QString>& label() const { return label_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // `glyph`: the symbol's size at scale 1.
  MacFormSymbol(const QString& name, std::optional<QString> label, qreal glyph, QWidget* parent);

  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QString name_;
  std::optional<QString> label_;
  qreal glyph_;
};

// A row picture: the symbol `name` made as large as fits a square of
// 22.6 × formIconScale (its own aspect ratio kept), centred in a square of
// 28 × formIconScale, in ink. Accessibility as MacFormSymbol.
class MacFormPicture : public MacFormSymbol {
  Q_OBJECT

 public:
  explicit MacFormPicture(const QString& name, QWidget* parent = nullptr);
  MacFormPicture(const QString& name, const QString& label, QWidget* parent = nullptr);
};

}  // namespace velmoria::ui
