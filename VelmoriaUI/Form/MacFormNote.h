#pragma once

#include "VelmoriaUI/Form/VelLabel.h"

namespace velmoria::ui {

// An explanatory note under a section: 12 pt tertiary ink, wrapped onto as
// many lines as the width needs, inset 14 at the sides and 8 from the top.
class MacFormNote : public VelLabel {
  Q_OBJECT

 public:
  explicit MacFormNote(const QString& text, QWidget* parent = nullptr);
};

}  // namespace velmoria::ui
