#pragma once

#include <functional>
#include <string>

namespace velmoria::platform {

// What the desktop session and the test setting say about the permission
// checks, whatever the X server answers:
// - A Wayland session (XDG_SESSION_TYPE=wayland) is noted: there the host
//   shares the screen and takes input through the desktop portal, whose
//   answers the checks then give.
// - VELMORIA_FORCE_MISSING_PERMISSIONS names checks that always answer "not
//   allowed", so that the flow around a missing permission can be tried and
//   tested: "screen-recording", "accessibility" (input posting) or "all",
//   separated by commas or spaces. Unknown words are logged and ignored.
struct PermissionOverrides {
  static constexpr const char* forceVariable = "VELMORIA_FORCE_MISSING_PERMISSIONS";

  bool screenCaptureForcedMissing = false;
  bool inputPostingForcedMissing = false;
  bool waylandSession = false;

  // The two variables' values; null for one that is not set.
  struct Environment {
    const char* forceMissing = nullptr;  // VELMORIA_FORCE_MISSING_PERMISSIONS
    const char* sessionType = nullptr;   // XDG_SESSION_TYPE
  };

  static PermissionOverrides parse(Environment environment);
  // This process's, read from its environment on the first call only.
  static const PermissionOverrides& process();

  bool blocksScreenCapture() const { return screenCaptureForcedMissing; }
  bool blocksInputPosting() const { return inputPostingForcedMissing; }

  // `check`, answering false whenever the overrides say so (without asking
  // it then). An empty check stays empty.
  std::function<bool()> screenCapture(std::function<bool()> check) const;
  std::function<bool()> inputPosting(std::function<bool()> check) const;

  friend bool operator==(const PermissionOverrides&, const PermissionOverrides&) = default;
};

}  // namespace velmoria::platform
