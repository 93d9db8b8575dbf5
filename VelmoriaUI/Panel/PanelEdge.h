#pragma once

#include "VelmoriaUI/Panel/PanelEdgeRules.h"
#include "VelmoriaUI/Panel/PanelWidth.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace velmoria::platform {
class Defaults;
}

namespace velmoria::ui {

// A value the caller owns, read and written through two functions.
template <class T>
struct VelBinding {
  std::function<T()> get;
  std::function<void(T)> set;
};

// The invisible strip over a panel's inner edge that resizes the panel: 8
// points wide, straddling the edge (its owner places it there). It shows
// the column-resize pointer; a drag resizes the panel (fitted to the room)
// and, when the panel can close, closes it below half the minimum width and
// opens it again above; a double click restores the ideal width; the width
// is persisted when a gesture ends. Assistive technologies see an
// adjustable element labelled `label` whose value is the shown width.
//
// The edge only writes the caller's width and open state; it never
// animates. Main thread only.
class PanelEdge : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // The panel's kept width: the width the user chose, before the room.
    VelBinding<double> width;
    PanelWidth limits;
    HorizontalEdge edge = HorizontalEdge::trailing;
    double room = std::numeric_limits<double>::infinity();
    // The open state; absent when dragging cannot close the panel.
    std::optional<VelBinding<bool>> isOpen;
    // Where the width is persisted: both, or neither.
    std::optional<std::string> autosave;
    platform::Defaults* defaults = nullptr;
    QString label;
  };

  // The strip's width, and how far it reaches past the panel's edge.
  static constexpr double stripWidth = 8;
  static constexpr double overhang = 4;

  explicit PanelEdge(Options options, QWidget* parent = nullptr);

  const Options& options() const { return options_; }
  void setRoom(double room);

  // The width the panel is shown at: the kept width fitted to the room.
  double shownWidth() const;
  // The directions the pointer offers now.
  PanelEdgeRules::Pointer pointer() const;
  bool isDragging() const { return start_.has_value(); }

  // Lays the strip over `panel`'s edge (`options().edge`, in the panel's
  // layout direction), straddling it, as tall as the panel, and keeps it
  // there as the panel moves, resizes, shows or hides. The strip must share
  // the panel's parent.
  void follow(QWidget* panel);

  // What the accessibility adjustments do.
  void increment();
  void decrement();
  // The shown width as the current locale writes a whole number.
  QString valueText() const;

 signals:
  // A drag has ended (its width is stored by then).
  void dragFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void store();
  void placeOver();

  Options options_;
  QPointer<QWidget> panel_;
  std::optional<QPointF> pressedAt_;
  std::optional<PanelEdgeRules::DragStart> start_;
};

// A PanelEdge over `panel`'s edge: made beside the panel (in its parent)
// and following it. The parent owns it.
PanelEdge* panelEdge(QWidget* panel, PanelEdge::Options options);

}  // namespace velmoria::ui
