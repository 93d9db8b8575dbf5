#include "VelmoriaUI/Window/FormWindow.h"

#include "VelmoriaUI/Window/FormWindowRules.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

FormWindow::FormWindow(double width, QObject* parent) : QObject(parent), width_(width) {}

FormWindow::~FormWindow() {
  if (window_) window_->removeEventFilter(this);
}

void FormWindow::fit(double height) {
  height_ = height;
  schedule();
}

void FormWindow::hold(double height) {
  held_ = height;
  schedule();
}

void FormWindow::attach(QWidget* window) {
  if (!window || window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  window->setMinimumWidth(int(std::ceil(width_)));
  window->setMinimumHeight(0);
  window->setMaximumWidth(int(FormWindowRules::maximumWidth));
  window->setMaximumHeight(QWIDGETSIZE_MAX);
  window->installEventFilter(this);
  userSized_ = false;
  closed_ = false;
  opening_ = true;
  requested_.clear();
  // The size it has now was set in the program too, possibly before it was
  // shown, and the window system may still confirm it.
  noteRequestedSize(window->size());
  schedule();
}

// Sizes given to the window from within the program (by a pass, or by Qt
// itself enforcing a minimum size) come back from the window system later.
void FormWindow::noteRequestedSize(QSize size) {
  requested_.push_back(size);
  // Sizes the window system never confirms must not pile up.
  while (requested_.size() > 8) requested_.pop_front();
}

// Sizes the window system reports for a shown window that nobody in the
// program asked for were made by someone else: the user, through the window
// manager.
void FormWindow::noteReportedSize(QSize size) {
  const auto mine = std::find(requested_.begin(), requested_.end(), size);
  if (mine != requested_.end()) {
    requested_.erase(requested_.begin(), mine + 1);
    return;
  }
  // Before the first pass the window system places the window as it likes.
  if (!opening_) userSized_ = true;
}

bool FormWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Resize: {
      const QSize size = static_cast<QResizeEvent*>(event)->size();
      if (!event->spontaneous())
        noteRequestedSize(size);
      else if (window_->isVisible())
        noteReportedSize(size);
      schedule();
      break;
    }
    case QEvent::Close:
      closed_ = true;
      break;
    case QEvent::Show:
      if (closed_) {
        userSized_ = false;
        closed_ = false;
        opening_ = true;
        schedule();
      }
      break;
    default:
      break;
  }
  return false;
}

void FormWindow::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  // `this` as context: a pass posted before the FormWindow went never runs.
  QTimer::singleShot(0, this, [this] { apply(); });
}

// The part of the window above the form that the form's height leaves out:
// a menu bar that the window's layout holds.
double FormWindow::chromeHeight() const {
  if (!window_ || !window_->layout()) return 0;
  QWidget* bar = window_->layout()->menuBar();
  if (bar == nullptr || bar->isHidden()) return 0;
  const int width = window_->width();
  return bar->hasHeightForWidth() ? bar->heightForWidth(width) : bar->sizeHint().height();
}

void FormWindow::apply() {
  scheduled_ = false;
  if (!window_) return;
  const double current = window_->height() - chromeHeight();
  const std::optional<double> target = FormWindowRules::target(held_, height_, userSized_, current);
  held_.reset();
  if (opening_) {
    opening_ = false;
    resize(width_, target.value_or(current));
  } else if (target) {
    resize(std::nullopt, *target);
  }
}

void FormWindow::resize(std::optional<double> width, double height) {
  if (!window_) return;
  height += chromeHeight();
  const QRect client = window_->geometry();
  const int titleBar = window_->frameGeometry().height() - client.height();
  QScreen* screen = window_->screen();
  std::optional<int> available;
  if (screen) available = screen->availableGeometry().height();
  const std::optional<QRect> next = FormWindowRules::resized(client, titleBar, available, width, height);
  if (!next) return;
  // The size alone: the top-left corner stays where it is, and where a
  // window manager placed it (a position set with the size would be taken
  // as the client's own, and could put the title bar off the screen).
  window_->resize(next->size());
}

namespace {

// Watches a view for the window it lands in.
class FormWindowReader : public QObject {
 public:
  FormWindowReader(QWidget* view, FormWindow* formWindow)
      : QObject(view), view_(view), formWindow_(formWindow) {
    view->installEventFilter(this);
    if (view->window()->isVisible()) formWindow->attach(view->window());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_ && formWindow_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
      if (view_->window()->isVisible() || event->type() == QEvent::Show) formWindow_->attach(view_->window());
    return false;
  }

 private:
  QWidget* view_;
  QPointer<FormWindow> formWindow_;
};

}  // namespace

void formWindow(QWidget* view, FormWindow* formWindow) {
  if (view && formWindow) new FormWindowReader(view, formWindow);
}

}  // namespace velmoria::ui
