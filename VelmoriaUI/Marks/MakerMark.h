#pragma once

#include "VelmoriaUI/Marks/SupportedAgent.h"

#include <QWidget>

namespace velmoria::ui {

// A maker's mark in the footprint of a form icon: a square of `side` ×
// formIconScale with the mark's glyph centred in it, in the same proportion
// of glyph to square as MacFormPicture (22.6 in 28). "Quill" and "Parley"
// keep their own colours; "Ledger" is a template painted in ink, so it
// follows the appearance. Hidden from assistive technologies.
class MakerMark : public QWidget {
  Q_OBJECT

 public:
  enum class Maker { quill, ledger, parley };

  MakerMark(Maker maker, double side, QWidget* parent = nullptr);
  // The mark of a coding tool, 28 on a side (a form row's leading slot).
  explicit MakerMark(SupportedAgent agent, QWidget* parent = nullptr);

  Maker maker() const { return maker_; }
  double side() const { return side_; }

  static Maker makerOf(SupportedAgent agent);
  // The square's side at icon scale `scale`.
  static double frameSide(double side, double scale);
  // The side of the square the glyph is fitted into.
  static double glyphSide(Maker maker, double side, double scale);
  // The picture's name among the kit's assets.
  static QString assetName(Maker maker);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Maker maker_;
  double side_;
};

// The mark of a supported coding tool: exactly the MakerMark of that tool.
class AgentMark : public MakerMark {
  Q_OBJECT

 public:
  explicit AgentMark(SupportedAgent agent, QWidget* parent = nullptr);

  SupportedAgent agent() const { return agent_; }

 private:
  SupportedAgent agent_;
};

}  // namespace velmoria::ui
