#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VelmoriaMirrorViewer/Display/MirrorInputSurface.h"
#include "VelmoriaMirrorViewer/tests/support/TestPresentationSink.h"

namespace velmoria::displaytest {

// An input view that only writes down what the controller asks of it, and
// makes test sinks as layers. Main thread only.
class FakeInputSurface : public MirrorInputSurface {
 public:
  void setDisplay(std::weak_ptr<MirrorDisplay> display) override { this->display = std::move(display); }
  std::shared_ptr<MirrorPresentationSink> makeLayer() override;
  void host(std::shared_ptr<MirrorPresentationSink> layer) override;
  void setRole(MirrorDisplayRole role) override;
  void setContentSize(MirrorContentSize size) override;
  void releaseButtons() override { calls.push_back("releaseButtons"); }
  void endScrolling() override { calls.push_back("endScrolling"); }
  void advanceWheelGeneration() override {
    ++wheelGeneration;
    calls.push_back("wheel");
  }

  // The calls since the last take, and forgets them.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::weak_ptr<MirrorDisplay> display;
  std::vector<std::shared_ptr<viewertest::TestPresentationSink>> layers;  // in the order made
  std::shared_ptr<MirrorPresentationSink> hosted;
  MirrorDisplayRole role = MirrorDisplayRole::view;
  MirrorContentSize contentSize;
  long wheelGeneration = 0;
  std::vector<std::string> calls;
};

}  // namespace velmoria::displaytest
