#pragma once

#include <functional>
#include <memory>

namespace velmoria::platform {
class DisplayCapabilities;
}

namespace velmoria {

// The checks that hosting needs, none of which ever prompts: whether input
// may be posted (on X: the display offers XTEST) and whether the screen may
// be captured (the display answers and its picture can be read). Every
// answer is taken afresh: a permission can be withdrawn, so no "yes" is
// kept. The checks themselves are given at creation (HostServices gives its
// display's), so that tests can stand in for the display. A copyable value,
// usable from any thread.
class MirrorPermissions {
 public:
  using Check = std::function<bool()>;

  struct Checks {
    Check inputPosting;
    Check screenCapture;
    // Whether this desktop can let input be posted at all (a Wayland
    // desktop whose portal has no remote desktop cannot); none: it can.
    Check inputPostingOffered = {};
    // Asks the desktop to share the screen, where the desktop itself asks
    // its user (the portal's question); the argument runs, on any thread,
    // once the answer is in. None: nothing to ask, the checks answer.
    std::function<void(std::function<void()> answered)> requestScreenCapture = {};
    // Gives up what requestScreenCapture obtained (sharing switched off).
    std::function<void()> releaseScreenCapture = {};
  };

  // Checks through `display`, which answers within its timeout (a display
  // that does not answer in time is "not allowed"). None: nothing allowed.
  static Checks displayChecks(const std::shared_ptr<platform::DisplayCapabilities>& display);

  explicit MirrorPermissions(Checks checks) : checks_(std::move(checks)) {}

  // Whether this process may post input now. The host posts input through
  // XTEST and is trusted exactly when it can.
  bool accessibilityTrusted() const { return run(checks_.inputPosting); }
  // The same check, asked by the host controller, the event poster and the
  // application before they act on input.
  bool inputPostingAllowed() const { return run(checks_.inputPosting); }
  // Whether this process may capture the screen now.
  bool screenCaptureAllowed() const { return run(checks_.screenCapture); }
  bool inputPostingOffered() const { return !checks_.inputPostingOffered || checks_.inputPostingOffered(); }
  // Whether screen capture is granted by a question of the desktop's.
  bool asksForScreenCapture() const { return static_cast<bool>(checks_.requestScreenCapture); }
  void releaseScreenCapture() const {
    if (checks_.releaseScreenCapture) checks_.releaseScreenCapture();
  }
  // Asks it (when sharing is switched on); `answered` runs at once where
  // there is nothing to ask.
  void requestScreenCapture(std::function<void()> answered) const {
    if (checks_.requestScreenCapture) {
      checks_.requestScreenCapture(std::move(answered));
    } else if (answered) {
      answered();
    }
  }

 private:
  static bool run(const Check& check) { return check && check(); }

  Checks checks_;
};

}  // namespace velmoria
