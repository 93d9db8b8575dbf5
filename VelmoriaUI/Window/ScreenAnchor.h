#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace velmoria::ui {

// Lets code outside a widget ask where that widget is on screen right now
// (a handler placing a panel beside the button that was pressed, say). The
// anchor holds its widget weakly and measures afresh on every read.
// Main thread only.
class ScreenAnchor {
 public:
  ScreenAnchor() = default;

  // The widget's rectangle in global (screen) coordinates; none while the
  // anchor has no widget, the widget is gone, or it is in no window yet
  // (taken out of its window, or never shown).
  std::optional<QRect> screenFrame() const;

  QWidget* view() const { return view_; }
  void setView(QWidget* view) { view_ = view; }

 private:
  QPointer<QWidget> view_;
};

// Marks `view` as the widget `anchor` reports; an anchor given to several
// widgets reports the one marked last.
inline void screenAnchor(QWidget* view, ScreenAnchor& anchor) {
  anchor.setView(view);
}

}  // namespace velmoria::ui
