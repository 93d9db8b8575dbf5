#pragma once

#include "VelmoriaUI/Fade/ScrollEdgeFade.h"

#include <QRect>
#include <QWidget>

namespace velmoria::ui {

// Lets content run under floating controls (a toolbar of glass over a
// viewer, say): the content fills this widget, learns through
// insetsChanged() how far the controls cover it at each edge, and, when it
// is a scroll area, fades out under the covered top and bottom edges (cut
// off hard at the inset line under reduced transparency).
class UnderFloatingControls : public QWidget {
  Q_OBJECT

 public:
  // `covered`: the edges along which the content runs under controls;
  // `faded`: those of them (top, bottom) that fade. Qt::LeftEdge and
  // Qt::RightEdge stand for the leading and trailing edges.
  struct Covering {
    Qt::Edges covered;
    Qt::Edges faded;
  };
  UnderFloatingControls(QWidget* surface, Covering edges, QWidget* parent = nullptr);

  // The part of the window the controls leave clear, in global coordinates.
  void setUnobscuredFrame(const QRect& frame);
  VelEdgeInsets insets() const { return insets_; }
  QWidget* surface() const { return surface_; }

 signals:
  void insetsChanged(const velmoria::ui::VelEdgeInsets& insets);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void update();

  QWidget* surface_;
  Qt::Edges edges_;
  Qt::Edges fadeEdges_;
  QRect unobscured_;
  VelEdgeInsets insets_;
};

}  // namespace velmoria::ui
