#pragma once

#include <functional>
#include <limits>

namespace velmoria::platform {
class Defaults;
}

namespace velmoria::ui {

// The shell sidebar's width: the width the user chose (`kept`), the room
// the window leaves for it (`room`), and the width it is shown at
// (`shown`), which follows both through update(). The limits are
// Vel::Layout::sidebar; the persisted width (autosave name "sidebar") is
// read once, when the model is made, and never written here: the sidebar's
// resize edge writes it.
//
// Observers hear each change of a stored value; an equal assignment is
// silent. Main thread only.
class ShellSidebarWidth {
 public:
  // The autosave name of the sidebar's width.
  static constexpr const char* autosave = "sidebar";

  explicit ShellSidebarWidth(const platform::Defaults& defaults);

  double kept() const { return kept_; }
  // Stores the width and then always runs update(), so a room that changed
  // since the last update takes effect even when the width does not change.
  void setKept(double width);

  double room() const { return room_; }
  // Does not update `shown` by itself.
  void setRoom(double room);

  double shown() const { return shown_; }
  void setShown(double width);

  // `shown` becomes `kept` fitted to the limits and the room.
  void update();

  // Called after any of the three values changes.
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  void assign(double& field, double value);

  double kept_;
  double room_ = std::numeric_limits<double>::infinity();
  double shown_;
  std::function<void()> observer_;
};

}  // namespace velmoria::ui
