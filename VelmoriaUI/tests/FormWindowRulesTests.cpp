// The form window's sizing rules as pure functions.
#include "VelmoriaUI/Window/FormWindowRules.h"

#include <gtest/gtest.h>

namespace velmoria::ui {
namespace {

using FormWindowRules::resized;
using FormWindowRules::target;

// The result is the height to move to, or none when the window should stay as it is. A fit height
// counts only until the user has sized the window. A hold counts either way but only upward: 640
// held over a fit of 500 gives 640, while 200 held at a current height of 600 gives none.
TEST(FormWindowRules, TargetHeight) {
  const std::optional<double> none;
  const struct {
    const char* what;
    std::optional<double> held;
    std::optional<double> height;
    bool userSized;
    double current;
    std::optional<double> expected;
  } cases[] = {
      {"a fit height is followed", none, 500, false, 300, 500},
      {"nothing to follow yet", none, none, false, 300, none},
      {"a user-sized window ignores fit heights", none, 200, true, 600, none},
      {"a hold raises a smaller fit height", 640, 500, false, 300, 640},
      {"a fit height above the hold wins", 400, 500, false, 300, 500},
      {"a hold grows a user-sized window", 640, 500, true, 300, 640},
      {"a hold grows before any fit height", 640, none, false, 300, 640},
      {"a hold never shrinks", 200, none, true, 600, none},
      {"a hold within half a point changes nothing", 300.5, none, false, 300, none},
      {"a hold just over half a point grows", 300.6, none, false, 300, 300.6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(target(c.held, c.height, c.userSized, c.current), c.expected) << c.what;
}

// The arguments after the client rectangle are the frame's extra height, the available screen
// height, the new width if there is one, and the wanted height. With 800 available and a frame of
// 30, a wish for 5000 is cut to 770.
TEST(FormWindowRules, ResizeKeepsTheTopEdgeAndClampsToTheScreen) {
  const QRect client(100, 80, 460, 400);
  // Growing moves the bottom edge only.
  EXPECT_EQ(resized(client, 30, 1000, std::nullopt, 600), QRect(100, 80, 460, 600));
  // Taller than the screen allows: cut to the available height less the frame.
  EXPECT_EQ(resized(client, 30, 800, std::nullopt, 5000), QRect(100, 80, 460, 770));
  // No screen: no clamp.
  EXPECT_EQ(resized(client, 30, std::nullopt, std::nullopt, 5000), QRect(100, 80, 460, 5000));
  // The opening pass sets the width as well.
  EXPECT_EQ(resized(client, 30, 1000, 520.0, 400), QRect(100, 80, 520, 400));
}

// The half point itself still counts as no change, in either direction: 400.5 against 400 gives
// none, 400.6 does not. One dimension past the limit is enough. A frame of 0 and 1000 available
// keep the screen clamp out of play.
TEST(FormWindowRules, HalfAPointIsNoChange) {
  const QRect client(0, 0, 460, 400);
  EXPECT_EQ(resized(client, 0, 1000, 460.5, 400.5), std::nullopt);
  EXPECT_EQ(resized(client, 0, 1000, 459.5, 399.5), std::nullopt);
  EXPECT_NE(resized(client, 0, 1000, std::nullopt, 400.6), std::nullopt);
  EXPECT_NE(resized(client, 0, 1000, 460.6, 400), std::nullopt);
}

}  // namespace
}  // namespace velmoria::ui
