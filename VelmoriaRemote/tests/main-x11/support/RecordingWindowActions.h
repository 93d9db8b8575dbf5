#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaRemote/WindowActions.h"

namespace velmoria::testing {

// Writes the windows asked for ("open viewer", "dismiss main") into a log
// the test may share with other fakes, so the order across them shows.
class RecordingWindowActions final : public WindowActions {
 public:
  explicit RecordingWindowActions(std::vector<std::string>& log) : calls(log) {}
  void open(std::string_view id) override { calls.push_back("open " + std::string(id)); }
  void dismiss(std::string_view id) override { calls.push_back("dismiss " + std::string(id)); }

  std::vector<std::string>& calls;
};

}  // namespace velmoria::testing
