#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace velmoria::ui {

class VelLabel;

// The content of a small sheet, 480 wide and padded 24: a title (22 points
// bold, ink), lines of text (13 points, secondary ink, unless a line sets
// its own; wrapped, never cut off), and a row of actions at the trailing
// edge. It draws no background: the sheet window does.
class MacFormSheet : public QWidget {
  Q_OBJECT

 public:
  explicit MacFormSheet(const QString& title, QWidget* parent = nullptr);

  // A line of any kind; it takes the lines' font and colour unless it sets
  // its own.
  void addLine(QWidget* line);
  // A wrapped line of plain text.
  QLabel* addLine(const QString& text);
  // A button (or any control) at the end of the action row.
  void addAction(QWidget* action);

  VelLabel* titleLabel() const { return title_; }
  QWidget* lines() const { return lines_; }

 private:
  VelLabel* title_;
  QWidget* lines_;
  QVBoxLayout* lineColumn_;
  QHBoxLayout* actions_;
};

}  // namespace velmoria::ui
