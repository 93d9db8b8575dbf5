#pragma once

#include <memory>
#include <vector>

namespace velmoria {

class MirrorDisplay;

// Every display controller of the process, held weakly: a controller adds
// itself when made and goes from the list by itself when destroyed. The
// wake step reads it to find another window that already shows a computer.
// Main thread only.
class MirrorLiveDisplays {
 public:
  static void add(const std::shared_ptr<MirrorDisplay>& display);
  // The controllers alive now, in the order they were made.
  static std::vector<std::shared_ptr<MirrorDisplay>> all();
};

}  // namespace velmoria
