/*
 * Routes changes of the three widths through assign(), which notifies the observer just when a
 * value differs.
 */
#include "VelmoriaUI/Shell/ShellSidebarWidth.h"

#include "VelmoriaUI/Tokens/Vel.h"

#include <string>

namespace velmoria::ui {

ShellSidebarWidth::ShellSidebarWidth(const platform::Defaults& defaults)
    : kept_(Vel::Layout::sidebar.storedWidth(std::string(autosave), defaults)), shown_(kept_) {}

void ShellSidebarWidth::assign(double& field, double value) {
  if (field == value) return;
  field = value;
  if (observer_) observer_();
}

void ShellSidebarWidth::setKept(double width) {
  // This can notify while the shown width still has the old fit; update() may then notify a second
  // time.
  assign(kept_, width);
  update();
}

void ShellSidebarWidth::setRoom(double room) {
  assign(room_, room);
}

void ShellSidebarWidth::setShown(double width) {
  assign(shown_, width);
}

void ShellSidebarWidth::update() {
  assign(shown_, Vel::Layout::sidebar.fitted(kept_, room_));
}

}  // namespace velmoria::ui
