#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "VelmoriaMirror/Input/MirrorMouseButton.h"
#include "VelmoriaMirrorViewer/Display/MirrorInputSurface.h"
#include "VelmoriaMirrorViewer/Qt/MirrorInputViewTarget.h"
#include "VelmoriaMirrorViewer/Qt/MirrorLocalKeyboard.h"
#include "VelmoriaMirrorViewer/Qt/MirrorScrollGesture.h"

class QKeyEvent;
class QWindow;

namespace velmoria {

class MirrorQtPresentationSink;

// The widget at the centre of a viewer window: it shows its display
// controller's picture aspect-fit on black and, while in control, captures
// the keyboard, pointer and scroll input over it and hands it to the
// controller as events for the host, positions and scroll distances as
// fractions of the picture.
//
// Keys are taken only while the view has the keyboard focus of the active
// window, before the window's own shortcuts see them (Tab included). The
// view never grabs the keyboard or the pointer: the window manager's own
// shortcuts keep working, and a lost focus releases what was held.
//
// Owned by its display controller through a shared pointer (create()); a
// window shows it through MirrorDisplayView, which hands it back when it
// goes. Main thread only.
class MirrorMacInputView final : public QWidget, public MirrorInputSurface {
  Q_OBJECT

 public:
  // Runs `task` once after `delay` on the main thread, unless the view has
  // gone by then.
  using WheelEndTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

  // How long a plain wheel may rest before its gesture ends.
  static constexpr std::chrono::milliseconds wheelEndDelay{200};
  // Points scrolled per wheel line, where the device gives no pixel deltas.
  static constexpr double lineStep = 10;

  static std::shared_ptr<MirrorMacInputView> create();
  ~MirrorMacInputView() override;

  // ---- MirrorInputSurface ---------------------------------------------------
  void setDisplay(std::weak_ptr<MirrorDisplay> display) override;
  std::shared_ptr<MirrorPresentationSink> makeLayer() override;
  void host(std::shared_ptr<MirrorPresentationSink> layer) override;
  void setRole(MirrorDisplayRole role) override;
  void setContentSize(MirrorContentSize size) override;
  void releaseButtons() override;
  void endScrolling() override;
  void advanceWheelGeneration() override { gesture_.advanceGeneration(); }

  // In place of the controller (tests): what the view reads and calls.
  void setTarget(std::shared_ptr<MirrorInputViewTarget> target) { target_ = std::move(target); }
  // Replaces the wheel-end timer (tests drive time by hand).
  void setWheelEndTimer(WheelEndTimer timer) { wheelEndTimer_ = std::move(timer); }

  MirrorDisplayRole role() const { return role_; }
  // The rectangle the picture takes in the view.
  QRectF contentRect() const;
  QPointF lastPoint() const { return lastPoint_; }
  const std::set<MirrorMouseButton>& buttons() const { return buttons_; }
  bool scrolling() const { return gesture_.scrolling(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MirrorMacInputView();

  // Whether a key event is the view's to take (and the window's shortcuts
  // must not see it).
  bool takesKeys() const;
  void handleKeyEvent(QKeyEvent* event);
  QPointF normalizedPoint(const QPointF& local);
  void sendPointer(const QPointF& local);
  void pressButton(MirrorMouseButton button, const QPointF& local);
  void releaseButton(MirrorMouseButton button, const QPointF& local);
  void scheduleWheelEnd(std::int64_t generation);
  void windowResignedKey();
  void updateCursor();
  void pictureWaiting();
  // Whether the window the view is in is on screen: neither unmapped nor
  // minimised (which unmaps it too).
  bool windowExposed() const;
  // Follows the exposure of the window the view is shown in.
  void watchWindow();
  void transmit(const MirrorInputEvent& event);

  std::shared_ptr<MirrorInputViewTarget> target_;
  MirrorDisplayRole role_ = MirrorDisplayRole::view;
  MirrorContentSize contentSize_;
  std::shared_ptr<MirrorQtPresentationSink> hosted_;
  QPointer<QWindow> watchedWindow_;
  std::set<MirrorMouseButton> buttons_;
  QPointF lastPoint_{0.5, 0.5};
  MirrorScrollGesture gesture_;
  MirrorLocalKeyboard keyboard_;
  WheelEndTimer wheelEndTimer_;
};

}  // namespace velmoria
