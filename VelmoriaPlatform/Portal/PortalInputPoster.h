#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VelmoriaPlatform/Input/InputPosting.h"
#include "VelmoriaPlatform/Input/WheelAccumulator.h"
#include "VelmoriaPlatform/Portal/PortalStream.h"

namespace velmoria::platform {

class PortalSession;

// Posts input through the remote desktop half of a portal session, the way
// InputPoster posts it through XTest:
// - the pointer moves to a position of the shared monitors' layout, sent as
//   a position within the stream of the monitor it falls on (the nearest
//   one when it falls between them);
// - keys are pressed by their evdev keycode (MacKeyEvdev), so they keep
//   their positions on every layout; a code whose position has no evdev key
//   (F13–F20) is typed by its keysym (MacKeySymbols);
// - text is typed character by character as keysyms, which the desktop
//   types with its own layout; a character without a keysym is dropped and
//   logged;
// - the wheel turns in whole steps, the rest carried as on X.
// Thread-safe; calls are served one at a time.
class PortalInputPoster : public InputPosting {
 public:
  struct Options {
    // About one wheel notch of the viewer, which sends a notch as 10 pixels.
    double pixelsPerWheelStep = 10;
  };

  PortalInputPoster(std::shared_ptr<PortalSession> session, std::vector<PortalStream> streams,
                    Options options);

  void moveTo(double x, double y) override;
  void button(InputButton button, bool down) override;
  void scroll(double dx, double dy, bool newGesture) override;
  bool key(std::uint16_t macKeyCode, bool down) override;
  void text(std::string_view utf8) override;

  // Where moveTo(x, y) sends the pointer: the stream and the position in it.
  struct StreamPoint {
    std::uint32_t nodeId = 0;
    double x = 0;
    double y = 0;
    bool operator==(const StreamPoint&) const = default;
  };
  static std::optional<StreamPoint> locate(const std::vector<PortalStream>& streams, double x, double y);

 private:
  // How a held key was pressed: by keycode, or by keysym.
  struct Held {
    bool byKeysym = false;
    std::uint32_t value = 0;
  };

  const std::shared_ptr<PortalSession> session_;
  const std::vector<PortalStream> streams_;
  std::mutex mutex_;
  WheelAccumulator wheel_;
  std::map<std::uint16_t, Held> held_;
};

}  // namespace velmoria::platform
