#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace velmoria::ui {

class VelLabel;

// One row of a settings form: an optional leading icon in a 28 × 28 slot,
// the title (13 pt, ink) with an optional subtitle (11 pt, tertiary ink)
// below it, and optional trailing controls at the trailing edge. Padded 14
// at the sides and 9.5 above and below; never shorter than 52. Without a
// leading widget the slot and its 12-point gap are left out, so the title
// starts 14 from the card's edge (54 with an icon).
//
// Titles are shown as given: callers look localized texts up in their own
// table first.
class MacFormRow : public QWidget {
  Q_OBJECT

 public:
  explicit MacFormRow(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                      QWidget* leading = nullptr, QWidget* trailing = nullptr, QWidget* parent = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  std::optional<QString> subtitle() const;
  void setSubtitle(const std::optional<QString>& subtitle);

  QWidget* leading() const { return leading_; }
  QWidget* trailing() const { return trailing_; }
  // Replaces the trailing controls (the old widget is deleted); null leaves
  // the trailing end empty.
  void setTrailing(QWidget* trailing);

  VelLabel* titleLabel() const { return title_; }
  VelLabel* subtitleLabel() const { return subtitle_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Geometry {
    QRectF leading;
    QRectF title;
    QRectF subtitle;
    QRectF trailing;
    qreal height = 0;
  };
  Geometry arrange(qreal width) const;
  void place();

  QWidget* leading_ = nullptr;
  QWidget* trailing_ = nullptr;
  VelLabel* title_;
  VelLabel* subtitle_;
};

}  // namespace velmoria::ui
