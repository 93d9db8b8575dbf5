#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaPlatform/TestSupport/ChildProcess.h"

namespace velmoria::platform::testing {

// The headless GNOME desktop of scripts/with-test-services, as the gnome
// tests reach it: mutter's bus (its portal and PipeWire are there too), its
// one monitor, how its user answers the portal's question, its keyboard
// layouts, and its monitors changing under a shared session.
class GnomeDesktop {
 public:
  static constexpr int monitorWidth = 1280;
  static constexpr int monitorHeight = 800;

  // How the user answers the "Remote desktop" dialog from now on.
  enum class Consent {
    allowControl,  // share, with "Allow remote interaction" switched on
    viewOnly,      // share, with the switch left off
    decline,       // cancel
  };
  // The layouts of the desktop's keymap, in its order.
  enum class Layout { us, de };

  // Empty when the desktop runs; otherwise why the test skips.
  static std::string skipReason();
  static std::string bus();
  static std::string waylandDisplay();

  static void answer(Consent consent);
  // How often the dialog has been answered.
  static int questionsAsked();
  // Locks the keymap's layout, as GNOME's input source switcher does:
  // Caps Lock (the first) or Shift+Caps Lock (the last), typed through a
  // remote desktop session of mutter's own that ends afterwards. False when
  // mutter does not take the keys.
  static bool selectLayout(Layout layout);
  // Turns the monitor a quarter and back, as a user changing the display
  // settings would: mutter ends every screen cast of it, and the portal
  // the sessions they belong to. False when mutter refuses.
  static bool turnMonitorAndBack();
};

// The tests' own Wayland client (tests/gnome/probe) on the GNOME desktop:
// a fullscreen window of four coloured quadrants that writes down every
// input event it receives. Ended with the object.
class WaylandProbe {
 public:
  // A key as the window received it: its evdev code, and the keysym and
  // text the compositor's keymap gives it in the state of that moment.
  struct Key {
    std::uint32_t code = 0;
    bool pressed = false;
    std::string keysym;
    std::string text;
    bool operator==(const Key&) const = default;
  };

  explicit WaylandProbe(const std::uint32_t (&colours)[4]);
  ~WaylandProbe();
  WaylandProbe(const WaylandProbe&) = delete;
  WaylandProbe& operator=(const WaylandProbe&) = delete;

  // Every line written so far (see the probe's source for their forms).
  std::vector<std::string> lines() const;
  // Waits until the lines satisfy `done`.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
  // The keys received so far.
  std::vector<Key> keys() const;
  // Where the pointer went last (entering or moving), if it came.
  struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
  };
  std::optional<Point> lastPointer() const;

 private:
  std::string log_;
  std::unique_ptr<testsupport::ChildProcess> process_;
};

}  // namespace velmoria::platform::testing
