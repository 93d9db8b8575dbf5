#pragma once

#include "VelmoriaUI/Button/VelButtonStyle.h"

#include <QAbstractButton>
#include <QPixmap>

class QVariantAnimation;

namespace velmoria::ui {
class VelButtonSurfaceEffect;
}

namespace velmoria::ui {

// A button drawn in the kit's button style (VelButtonStyle): the label
// (semibold, 15 × velScale points, centred, on one line or several) on a
// primary or secondary surface, at least 44 × velScale tall, padded 16 and
// 12 × velScale. Pressing shrinks it to 0.97 (dims it to 0.7 under reduced
// motion) with a 0.12 s ease-out; disabled it is half transparent; busy, it
// shows a spinning progress indicator before the label, takes no clicks or
// keys and shows no press. The primary surface brightens its highlights
// under the pointer.
//
// The primary surface (its blurred shadows) is rendered once per size,
// scale, appearance and pointer state and kept. Its drop shadows reach
// beyond the button: they are drawn by a graphics effect on the button,
// which may paint outside it, so the button's footprint in layouts is the
// button alone.
class VelButtonBody : public QAbstractButton {
  Q_OBJECT

 public:
  VelButtonBody(const QString& label, VelButtonStyle style = {}, QWidget* parent = nullptr);
  ~VelButtonBody() override;

  const VelButtonStyle& buttonStyle() const { return style_; }
  void setButtonStyle(const VelButtonStyle& style);
  void setBusy(bool busy);

  bool isHovering() const { return hovering_; }
  // How far the press has come, 0…1 (the press animation plays it).
  double pressedness() const { return pressedness_; }
  // The opacity and scale the button is drawn with now.
  double currentOpacity() const;
  double currentScale() const;
  // How many times a primary surface has been rendered (not taken from the
  // cache).
  int surfaceRenders() const { return surfaceRenders_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  friend class VelButtonSurfaceEffect;

  struct SurfaceKey {
    QSize size;
    double scale = 0;
    double ratio = 0;
    VelAppearance appearance = VelAppearance::light;
    bool hovering = false;
    friend bool operator==(const SurfaceKey&, const SurfaceKey&) = default;
  };
  struct CachedSurface {
    SurfaceKey key;
    QPixmap pixmap;
    double margin = 0;
  };

  double scale() const;
  // Draws the surface (the primary one with its shadows) under the press
  // transform and opacity.
  void paintSurface(QPainter& painter);
  void useEffect();
  QFont labelFont() const;
  void followPress();
  void updateSpinner();
  const CachedSurface& surface(const SurfaceKey& key);

  VelButtonStyle style_;
  bool hovering_ = false;
  bool shownPressed_ = false;
  double pressedness_ = 0;
  double spin_ = 0;
  QVariantAnimation* press_;
  QVariantAnimation* spinner_;
  VelButtonSurfaceEffect* effect_ = nullptr;
  // At rest and under the pointer.
  std::vector<CachedSurface> surfaces_;
  int surfaceRenders_ = 0;
};

}  // namespace velmoria::ui
