// The session's and the test setting's say over the permission checks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "VelmoriaPlatform/Desktop/PermissionOverrides.h"

namespace velmoria::platform {
namespace {

// Rows go through parse(), so no environment variable is touched and their order does not matter.
TEST(PermissionOverridesTest, ReadsTheTestSettingAndTheSessionType) {
  struct Case {
    const char* force;
    const char* session;
    bool screenCapture, inputPosting, wayland;
  };
  // Each row gives the two inputs, null for unset, then the expected flags in the order
  // screenCapture, inputPosting, wayland. Names are split at commas, trimmed of spaces and matched
  // by case: " accessibility , screen-recording " sets both flags, "Accessibility" neither.
  const Case cases[] = {
      {nullptr, nullptr, false, false, false},
      {"", "x11", false, false, false},
      {"screen-recording", "x11", true, false, false},
      {"accessibility", nullptr, false, true, false},
      {"screen-recording,accessibility", nullptr, true, true, false},
      {" accessibility , screen-recording ", nullptr, true, true, false},
      {"all", "tty", true, true, false},
      {"bogus", nullptr, false, false, false},
      {"Accessibility", nullptr, false, false, false},
      {nullptr, "wayland", false, false, true},
      {nullptr, "Wayland", false, false, false},
  };
  for (const Case& c : cases) {
    const PermissionOverrides overrides =
        PermissionOverrides::parse({.forceMissing = c.force, .sessionType = c.session});
    EXPECT_EQ(overrides, (PermissionOverrides{c.screenCapture, c.inputPosting, c.wayland}))
        << (c.force ? c.force : "(unset)") << " / " << (c.session ? c.session : "(unset)");
  }
}

TEST(PermissionOverridesTest, ABlockedCheckAnswersNoWithoutAskingTheDisplay) {
  // Counts calls that reach the wrapped check, which tells an answer passed on from one given
  // without asking.
  int asked = 0;
  auto allowed = [&asked] {
    ++asked;
    return true;
  };
  const PermissionOverrides wayland = PermissionOverrides::parse({.sessionType = "wayland"});
  EXPECT_TRUE(wayland.screenCapture(allowed)()) << "a Wayland session leaves both checks to its portal";
  EXPECT_TRUE(wayland.inputPosting(allowed)());
  EXPECT_EQ(asked, 2);

  const PermissionOverrides forced =
      PermissionOverrides::parse({.forceMissing = "accessibility", .sessionType = "wayland"});
  EXPECT_TRUE(forced.screenCapture(allowed)());
  EXPECT_FALSE(forced.inputPosting(allowed)());
  // The two calls above made it 2; the screen capture check adds one and the blocked posting check
  // none, hence 3.
  EXPECT_EQ(asked, 3);

  // The result is tested for being empty, not called.
  EXPECT_FALSE(forced.inputPosting({})) << "an absent check stays absent";
}

TEST(PermissionOverridesTest, TheProcessReadsItsEnvironmentOnce) {
  ::setenv(PermissionOverrides::forceVariable, "screen-recording", 1);
  ::setenv("XDG_SESSION_TYPE", "x11", 1);
  // The first process() call in this test program has to come after the two setenv calls, as its
  // result is kept.
  const PermissionOverrides first = PermissionOverrides::process();
  ::setenv(PermissionOverrides::forceVariable, "accessibility", 1);
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  // Reading the environment again would give {false, true, true} here.
  EXPECT_EQ(PermissionOverrides::process(), first);
  EXPECT_EQ(first, (PermissionOverrides{true, false, false}));
  ::unsetenv(PermissionOverrides::forceVariable);
}

}  // namespace
}  // namespace velmoria::platform
