#pragma once

#include "VelmoriaUI/Shell/ShellLook.h"
#include "VelmoriaUI/Shell/StageContainer.h"

namespace velmoria::ui {

// The shell's stage: the caller's content on a StageContainer card of the
// look's radius, with the look's scale handed to the content as its
// velScale. The frame places it (ShellLayout).
class ShellStage : public StageContainer {
  Q_OBJECT

 public:
  ShellStage(QWidget* content, ShellLook look, QWidget* parent = nullptr);

  const ShellLook& look() const { return look_; }

 private:
  ShellLook look_;
};

}  // namespace velmoria::ui
