#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QRect>

#include <filesystem>
#include <optional>
#include <string>

#include "VelmoriaRemote/tests/e2e/support/AppComputer.h"

namespace velmoria::apptest {

// A connection of the test's own to a computer's X server, which listens
// only in the test's network namespace. Check the result with
// xcb_connection_has_error; xcb_disconnect it.
xcb_connection_t* connectToScreen(const AppComputer& computer);

// The computer's whole screen; a null image when it cannot be read.
QImage screenshot(const AppComputer& computer);

// Saves `image` as "<name>.png" in `folder` (made when missing); the path.
std::filesystem::path keepImage(const QImage& image, const std::filesystem::path& folder,
                                const std::string& name);

// How far two regions differ as pictures: both are scaled (smoothly) to one
// small size and compared channel by channel; 0 = the same picture, 255 = as
// far apart as black and white. Scaling and video coding move single pixels,
// so a region shown on another screen stays close to its source by this
// measure while a different picture does not.
double regionDifference(const QImage& a, const QRect& inA, const QImage& b, const QRect& inB);

// The text of the first QR code `zbarimg` finds in the picture at `png`.
std::optional<std::string> readQRCode(const std::filesystem::path& png);

}  // namespace velmoria::apptest
