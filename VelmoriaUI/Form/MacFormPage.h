#pragma once

#include <QScrollArea>

namespace velmoria::ui {

class MacFormStack;

// A scrolling page of form sections: a MacFormStack in a column at most 680
// wide, centred, with 28 points beside it, 20 above and 24 below (all of
// which scroll with it).
class MacFormPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit MacFormPage(QWidget* parent = nullptr);

  // Appends a section (or note, or title) to the page's stack.
  void addItem(QWidget* item);
  MacFormStack* stack() const { return stack_; }

 private:
  MacFormStack* stack_;
};

}  // namespace velmoria::ui
