#pragma once

// What this process holds of the system right now: open descriptors,
// threads, resident memory and, for telling the two apart, how much of it
// the allocator has handed out. Read from /proc and the C library.
// Header-only, for the bench programs.

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmoria::bench {

struct ProcessFigures {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  std::size_t residentKilobytes = 0;
  std::size_t heapInUseKilobytes = 0;  // allocated and not yet freed

  static ProcessFigures now() {
    ProcessFigures figures;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      ++figures.descriptors;
    }
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      ++figures.threads;
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) figures.residentKilobytes = std::stoul(line.substr(6));
    }
    const struct mallinfo2 heap = mallinfo2();
    figures.heapInUseKilobytes = (heap.uordblks + heap.hblkhd) / 1024;
    return figures;
  }

  std::string describe() const {
    char text[160];
    std::snprintf(text, sizeof text, "descriptors %zu, threads %zu, resident %zu kB (heap in use %zu kB)",
                  descriptors, threads, residentKilobytes, heapInUseKilobytes);
    return text;
  }
};

}  // namespace velmoria::bench
