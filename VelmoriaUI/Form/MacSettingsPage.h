#pragma once

#include <QWidget>

class QScrollArea;

namespace velmoria::ui {

class MacFormStack;

// A settings window's whole content: the canvas colour everywhere, and a
// scrolling MacFormStack exactly 680 wide (centred when the window is
// wider), inset 40 at the sides, 10 at the top and 24 at the bottom. It
// asks for a height of 450 and no less; taller content scrolls. Section
// cards inside have corner radius 12, the tint is ink, and the window stays
// resizable.
class MacSettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit MacSettingsPage(QWidget* parent = nullptr);

  void addItem(QWidget* item);
  MacFormStack* stack() const { return stack_; }
  QScrollArea* scrollArea() const { return scroll_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QScrollArea* scroll_;
  MacFormStack* stack_;
};

}  // namespace velmoria::ui
