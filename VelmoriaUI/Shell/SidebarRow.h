#pragma once

#include "VelmoriaUI/Tokens/VelColor.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace velmoria::ui {

// One row of a shell sidebar: a symbol, a title and, at the trailing end,
// an optional count. A selected row has a wash behind it (radius 8) and its
// symbol and title in ink, the title semibold; otherwise the symbol is in
// secondary ink and the title medium. At least 30 tall, inset 10 at both
// sides.
//
// With an action the row is a button that runs it; without one it is not a
// button at all: it takes no clicks (they go to what lies below) and no
// focus.
class SidebarRow : public QAbstractButton {
  Q_OBJECT

 public:
  struct Item {
    // Shown as given: look localized titles up first.
    QString title;
    QString symbol;
    // A number, written as the current locale writes it (with grouping)…
    std::optional<qint64> count;
    // …or a text shown as it is (used when there is no number).
    std::optional<QString> countText;
    // Absent: tertiary ink.
    std::optional<VelColor> countTone;
    bool isSelected = false;
    std::function<void()> action;
  };

  explicit SidebarRow(Item item, QWidget* parent = nullptr);

  QString title() const { return item_.title; }
  const QString& symbol() const { return item_.symbol; }
  // The count as shown; empty when there is none.
  QString countText() const;
  bool isSelected() const { return item_.isSelected; }
  void setSelected(bool selected);
  bool hasAction() const { return static_cast<bool>(item_.action); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  bool event(QEvent* event) override;

 private:
  QFont titleFont() const;
  QFont countFont() const;
  double symbolSize() const;

  Item item_;
};

}  // namespace velmoria::ui
