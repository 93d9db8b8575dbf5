#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace velmoria::ui {

class MacFormCard;
class VelLabel;

// A titled card of rows. The title line (12 pt bold, secondary ink) sits 6
// above the card, with an optional accessory (a RowActionButton, say) at its
// trailing end; without a title there is no title line and the card starts
// at the section's top. The card is a rounded rectangle of macFormRadius
// (22 unless a container sets another) in the card colour with a 5 % ink
// hairline inside its edge, and a separator on the top edge of every shown
// row after the first.
class MacFormSection : public QWidget {
  Q_OBJECT

 public:
  explicit MacFormSection(std::optional<QString> title = std::nullopt, QWidget* parent = nullptr);

  // Appends a row (any widget; usually a MacFormRow). The section owns it.
  void addRow(QWidget* row);
  // Inserts a row before position `index` among the rows.
  void insertRow(int index, QWidget* row);
  // Places `accessory` at the trailing end of the title line, replacing (and
  // deleting) any earlier one. Needs a title.
  void setAccessory(QWidget* accessory);

  QWidget* accessory() const { return accessory_; }
  MacFormCard* card() const { return card_; }
  VelLabel* titleLabel() const { return title_; }

 private:
  QWidget* titleLine_ = nullptr;
  QHBoxLayout* titleLayout_ = nullptr;
  VelLabel* title_ = nullptr;
  QWidget* accessory_ = nullptr;
  MacFormCard* card_;
};

// The card of a section: paints the fill, the hairline and the row
// separators, and stacks the rows without spacing or padding of its own.
class MacFormCard : public QWidget {
  Q_OBJECT

 public:
  explicit MacFormCard(QWidget* parent = nullptr);

  void insertRow(int index, QWidget* row);
  int rowCount() const;
  QWidget* rowAt(int index) const;
  // The rows that are shown, in order: the ones that get separators (all but
  // the first).
  QList<QWidget*> shownRows() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QVBoxLayout* rows_;
};

}  // namespace velmoria::ui
