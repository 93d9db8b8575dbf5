#pragma once

#include "VelmoriaUI/Tokens/Vel.h"

namespace velmoria::ui {

// How the window shell looks: the scale it hands to the stage's content,
// the stage card's corner radius, and a floor colour (carried, but the
// shell's widgets paint the floor of SidebarGlass).
struct ShellLook {
  double scale = Vel::Scale::stage;
  double radius = Vel::Radius::stage;
  VelColor floor = VelColor{0, 0, 0};

  // Scale 0.86, radius 26, a clear floor: the look of every shell.
  static constexpr ShellLook standard() { return ShellLook{}; }

  friend constexpr bool operator==(const ShellLook&, const ShellLook&) = default;
};

}  // namespace velmoria::ui
