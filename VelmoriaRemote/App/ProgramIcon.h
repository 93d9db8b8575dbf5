#pragma once

#include <QIcon>
#include <QImage>

namespace velmoria::ProgramIcon {

// The application's icon, the design kit's "VelmoriaRemote" picture: named
// in the desktop entries by its icon-theme name, installed into the hicolor
// theme as scalable SVG and as PNG files of the usual sizes, and set on
// every window (_NET_WM_ICON).
inline constexpr const char* themeName = "com.velmoria.remote";
inline constexpr const char* kitName = "VelmoriaRemote";
inline constexpr int pngSides[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon drawn `side` pixels square, on a transparent ground.
QImage image(int side);
// Every PNG side, for windows.
QIcon icon();

}  // namespace velmoria::ProgramIcon
