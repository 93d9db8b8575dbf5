#pragma once

#include <QWidget>

namespace velmoria::ui {

// A column of bounded width with side margins: the content is at most
// `maximumWidth` wide, centred, with `margin` to spare on either side.
struct ControlColumn {
  double maximumWidth = 0;
  double margin = 0;

  // A column of 883 × `factor`, with margins of 20.
  static ControlColumn scaled(double factor);

  // The width the content takes in `available`: what the margins leave (0
  // when they leave nothing), at most maximumWidth.
  double width(double available) const;
};

// Lays one widget out in a ControlColumn: centred, as wide as the column
// allows, as tall as the box.
class ControlColumnBox : public QWidget {
  Q_OBJECT

 public:
  ControlColumnBox(QWidget* content, ControlColumn column, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  const ControlColumn& column() const { return column_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void place();

  QWidget* content_;
  ControlColumn column_;
};

}  // namespace velmoria::ui
