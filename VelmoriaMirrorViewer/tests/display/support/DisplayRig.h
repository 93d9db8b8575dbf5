#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VelmoriaMirrorViewer/Display/MirrorDisplay.h"
#include "VelmoriaMirrorViewer/tests/display/support/DisplayTestAccess.h"
#include "VelmoriaMirrorViewer/tests/display/support/FakeInputSurface.h"
#include "VelmoriaPlatform/App/ManualMainTimers.h"
#include "VelmoriaPlatform/Dispatch/TestMainLoop.h"

namespace velmoria::displaytest {

// A controller on a test main loop with hand-driven timers and a fake input
// view; what it transmits is written down as text ("+4" a press of key 4,
// "-4" its release, other events by kind).
struct DisplayRig {
  using Access = MirrorDisplay::TestAccess;

  explicit DisplayRig(MirrorDisplay::Parameters parameters = {});
  ~DisplayRig();

  // A new attempt whose picture is up: connected, in control unless the mode
  // or the host says otherwise.
  void connect();
  // The input view's part of a key stroke: held keys first, then the path.
  void press(std::uint16_t code);
  void release(std::uint16_t code);
  std::vector<std::string> takeSent() { return std::exchange(sent, {}); }

  std::shared_ptr<platform::TestMainLoop> loop = std::make_shared<platform::TestMainLoop>();
  std::shared_ptr<platform::ManualMainTimers> timers = std::make_shared<platform::ManualMainTimers>();
  std::shared_ptr<FakeInputSurface> input = std::make_shared<FakeInputSurface>();
  std::shared_ptr<MirrorDisplay> display;
  std::vector<std::string> sent;
  // The role at the moment of each transmitted event.
  std::vector<MirrorDisplay::Role> sentInRole;

 private:
  std::shared_ptr<platform::DispatchQueue> sessionQueue_;
  std::shared_ptr<platform::DispatchQueue> clipboardQueue_;
};

std::string describe(const MirrorInputEvent& event);

}  // namespace velmoria::displaytest
