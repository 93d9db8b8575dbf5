#pragma once

// The test programs in this folder show their widgets on a private X server
// (Xvfb) that the program starts for itself, through Qt's xcb platform.
// Without Xvfb the tests skip with the reason.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <string>

namespace velmoria::uitest {

// Empty when the X server is up; otherwise why it is not.
const std::string& whyNoX();

#define VELMORIA_REQUIRE_X()                                                         \
  do {                                                                               \
    if (!::velmoria::uitest::whyNoX().empty())                                       \
      GTEST_SKIP() << "no X server for this test: " << ::velmoria::uitest::whyNoX(); \
  } while (0)

// Shows `window` and waits until the X server has mapped and exposed it.
void showAndWait(QWidget* window);
// Waits until the X server has handled every request made so far and every
// event it sent back has been processed: window geometry is then final.
void syncWithServer();
// Switches `window` (and everything in it) to the dark or the light palette.
void setDark(QWidget* window, bool dark);
// The widget drawn into an image at one image pixel per point.
QImage grabOf(QWidget* widget);
// Writes `image` to the build tree's artefacts folder as `name`.png.
void saveArtefact(const QImage& image, const QString& name);
// Whether two colours differ by at most `tolerance` in every channel.
bool near(const QColor& a, const QColor& b, int tolerance = 3);

}  // namespace velmoria::uitest
