#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace velmoria::ui {

// The form's on/off switch: a painted track with a sliding knob, green when
// on. The title is not drawn (the row shows its own); it names the switch
// for assistive technologies, which see a check box.
//
// Clicking it or pressing Space toggles it and slides the knob with the
// panel animation (an ease-in-out under reduced motion); setOn() moves the
// knob at once. `clicked(bool)` reports the user's changes, `toggled(bool)`
// every change.
class MacSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MacSwitch(const QString& title, QWidget* parent = nullptr);
  ~MacSwitch() override;

  bool isOn() const { return isChecked(); }
  void setOn(bool on);

  // How far the knob is from the off end, 0…1 (1 once it rests at on).
  qreal knobPosition() const { return position_; }
  bool isAnimating() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  // The knob has come to rest after a user toggle.
  void settled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;
  void checkStateSet() override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void jump();

  QVariantAnimation* animation_;
  qreal position_ = 0;
};

}  // namespace velmoria::ui
