#pragma once

#include <QRect>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VelmoriaPlatform/Desktop/PermissionOverrides.h"

namespace velmoria::platform {
class MainTimer;
class MainTimers;
}  // namespace velmoria::platform

namespace velmoria {

class PermissionGuideWindow;

// Leads the user to one missing permission at a time: shows our guide
// window (PermissionGuideWindow) on the permission, then reads the live
// permission states every `interval`, tells the owner whenever any of them
// changed, and closes the window as soon as the owner counts the guided
// permission as granted. The window reports nothing back; the polling is how
// a grant is noticed.
//
// Main thread only: every call, every callback and the polls (on the main
// thread's timers) happen there. The polls hold the guide weakly.
class PermissionGuide : public std::enable_shared_from_this<PermissionGuide> {
 public:
  // The permission being guided: Screen Recording (reading the screen) and
  // Accessibility (posting the viewers' input).
  enum class Pane { screenRecording, accessibility };
  static constexpr std::array<Pane, 2> allPanes = {Pane::screenRecording, Pane::accessibility};

  using Read = std::function<bool(Pane)>;
  using Present = std::function<void(Pane, std::optional<QRect> source)>;

  struct Services {
    std::shared_ptr<platform::MainTimers> timers;
    // What the window says about checks that the session or the test
    // setting answer.
    platform::PermissionOverrides overrides;
  };

  // Reads every permission once (into last()); shows nothing and starts
  // nothing yet. An empty `isAllowed` falls back to `read`.
  static std::shared_ptr<PermissionGuide> create(Read read, Read isAllowed, std::function<void()> onChange,
                                                 Services services);
  ~PermissionGuide();
  PermissionGuide(const PermissionGuide&) = delete;
  PermissionGuide& operator=(const PermissionGuide&) = delete;

  // The live state of a permission, read without prompting.
  Read read;
  // Whether the owner counts a permission as granted; decides when guiding
  // ends.
  Read isAllowed;
  // Called when the live state of any permission changed.
  std::function<void()> onChange;
  // Shows and hides the guide window; bound at creation to one window,
  // made by the first present() and kept as long as the guide.
  Present present;
  std::function<void()> dismiss;
  // Between two polls.
  std::chrono::nanoseconds interval = std::chrono::milliseconds(500);

  // The permission being guided; none while idle.
  std::optional<Pane> guiding() const { return guiding_; }
  // The last reading of every permission, in the order of allPanes.
  const std::array<bool, 2>& last() const { return last_; }
  // Whether the polls run.
  bool isWatching() const { return watch_ != nullptr; }
  // The guide window, once the first present() made it.
  PermissionGuideWindow* window() const;

  // Starts guiding `pane`, or switches to it while another one is guided:
  // takes a fresh reading (telling nobody), shows the window on the pane
  // near `source` (the screen rectangle the request came from), and starts
  // polling unless the polls run already. The first poll comes `interval`
  // later.
  void guide(Pane pane, std::optional<QRect> source);
  // Finishes when the guided permission is allowed.
  void check();
  // Stops guiding: hides the window (a window not made yet stays unmade)
  // and stops the polls.
  void finish();

 private:
  struct Component;

  PermissionGuide(Read read, Read isAllowed, std::function<void()> onChange, Services services);
  std::array<bool, 2> readAll() const;
  void schedulePoll(std::uint64_t round);
  void poll();

  const std::shared_ptr<platform::MainTimers> timers_;
  const std::shared_ptr<Component> component_;
  std::optional<Pane> guiding_;
  std::array<bool, 2> last_{};
  std::unique_ptr<platform::MainTimer> watch_;
  // Each run of polls has its own round; finish() ends the round, so a poll
  // of an earlier round that is still under way does not go on.
  std::uint64_t round_ = 0;
};

}  // namespace velmoria
