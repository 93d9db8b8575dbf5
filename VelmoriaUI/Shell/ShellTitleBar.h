#pragma once

#include <QWidget>

namespace velmoria::ui {

// The row at the top of a window shell beside the sidebar button: its
// content sits at the leading edge, centred in the row's height. Clicks
// pass through it to whatever lies below.
class ShellTitleBar : public QWidget {
  Q_OBJECT

 public:
  explicit ShellTitleBar(QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 private:
  QWidget* content_;
};

}  // namespace velmoria::ui
