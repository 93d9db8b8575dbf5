/*
 * Passes the look's radius to the card and sets its scale on the card's environment.
 */
#include "VelmoriaUI/Shell/ShellStage.h"

#include "VelmoriaUI/Environment/VelEnvironment.h"

namespace velmoria::ui {

ShellStage::ShellStage(QWidget* content, ShellLook look, QWidget* parent)
    : StageContainer(look.radius, content, parent), look_(look) {
  VelEnvironment::setVelScale(this, look_.scale);
}

}  // namespace velmoria::ui
