#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <deque>
#include <optional>

class QWidget;

namespace velmoria::ui {

// Drives a window whose content is a vertically scrolling form: the content
// area opens `width` wide and as tall as the form's ideal height (fit()),
// never taller than the screen's available area, and later changes of the
// ideal height move the bottom edge while the top edge stays put. Once the
// window is resized by anyone else (the user, through the window manager)
// it keeps that size until it is closed and shown again, which restores the
// configured width and the current ideal height. The content may be made
// up to 720 wide and no narrower than `width`. A menu bar held by the
// window's layout sits above the content and is added to its height.
//
// Requests coalesce: any number of fit()/hold() calls and window resizes
// within one turn of the event loop lead to one sizing pass, which sets the
// geometry only when a side would change by more than half a point.
// Main thread only. The window is held weakly; it may go first.
class FormWindow : public QObject {
  Q_OBJECT

 public:
  explicit FormWindow(double width, QObject* parent = nullptr);
  ~FormWindow() override;

  double width() const { return width_; }

  // The form's ideal content height; only the last one before a pass counts.
  void fit(double height);
  // A minimum content height for the next pass only: it grows the content
  // even after a manual resize.
  void hold(double height);

  // Takes charge of `window` (a top-level widget). Attaching the window
  // already attached does nothing; attaching another one leaves the first.
  void attach(QWidget* window);
  QWidget* window() const { return window_; }
  bool isUserSized() const { return userSized_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void schedule();
  void apply();
  double chromeHeight() const;
  void resize(std::optional<double> width, double height);
  void noteRequestedSize(QSize size);
  void noteReportedSize(QSize size);

  double width_;
  QPointer<QWidget> window_;
  std::optional<double> height_;
  std::optional<double> held_;
  bool userSized_ = false;
  bool closed_ = false;
  bool scheduled_ = false;
  bool opening_ = false;
  // The client sizes passes asked for that the window system has not yet
  // confirmed, oldest first. It confirms each in turn, possibly after a later
  // request was made; a size reported that is none of them came from someone
  // else.
  std::deque<QSize> requested_;
};

// Hands the window that `view` is in to `formWindow`, as soon as `view` is
// in a window and again whenever it moves to another one.
void formWindow(QWidget* view, FormWindow* formWindow);

}  // namespace velmoria::ui
