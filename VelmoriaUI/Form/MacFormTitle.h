#pragma once

#include "VelmoriaUI/Form/VelLabel.h"

namespace velmoria::ui {

// A page's large title: 29 points bold (scaled like the large title style),
// tracked −0.3, in ink, padded 8 above and 4 below.
class MacFormTitle : public VelLabel {
  Q_OBJECT

 public:
  explicit MacFormTitle(const QString& title, QWidget* parent = nullptr);

  static constexpr double tracking = -0.3;

 protected:
  bool event(QEvent* event) override;
};

}  // namespace velmoria::ui
