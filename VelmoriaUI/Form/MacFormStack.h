#pragma once

#include <QWidget>

class QVBoxLayout;

namespace velmoria::ui {

// The column a settings form stacks its sections (and notes) in: leading
// aligned, 18 apart. Each item takes the column's width; spare height stays
// below the last item.
class MacFormStack : public QWidget {
  Q_OBJECT

 public:
  explicit MacFormStack(QWidget* parent = nullptr);

  // Appends `item` (a MacFormSection, a MacFormNote, or a column of them).
  void addItem(QWidget* item);
  void insertItem(int index, QWidget* item);
  int itemCount() const;

 private:
  QVBoxLayout* column_;
};

}  // namespace velmoria::ui
