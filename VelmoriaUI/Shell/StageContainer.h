#pragma once

#include "VelmoriaUI/Tokens/VelColor.h"

#include <QPixmap>
#include <QWidget>

namespace velmoria::ui {

class StageEdge;

// The shell's stage card: `content` filling a rounded rectangle of `radius`
// in the stage colour. In the light appearance a hairline (black at 10 %)
// lines the inside of its edge; in the dark one a soft shade a point lower.
// The content is cut to the card's shape: its corners are covered in the
// colour around the card (the shell's floor unless told otherwise).
class StageContainer : public QWidget {
  Q_OBJECT

 public:
  StageContainer(double radius, QWidget* content, QWidget* parent = nullptr);

  double radius() const { return radius_; }
  QWidget* content() const { return content_; }
  // The colour around the card, painted over the content's corners.
  void setSurround(VelColor color);
  VelColor surround() const { return surround_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class StageEdge;

  double radius_;
  QWidget* content_;
  StageEdge* edge_ = nullptr;
  VelColor surround_;
};

// Lies over a stage card's content: the corners and the edge.
class StageEdge : public QWidget {
  Q_OBJECT

 public:
  explicit StageEdge(StageContainer* card);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Shade {
    QSize size;
    double ratio = 0;
    QPixmap pixmap;
  };

  StageContainer* card_;
  Shade shade_;
};

}  // namespace velmoria::ui
