#pragma once

// Keeps every thread of this process on the CPUs the process was started on
// (taskset): x265 moves the threads of its pools onto every CPU of the
// machine's NUMA node when it makes them, whatever the process was given.
// A benchmark run on a part of a shared machine would otherwise load the
// rest of it and measure something else. A thread of its own puts strays
// back every 100 ms, from construction until destruction.

#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace bench {

class KeepAffinity {
 public:
  KeepAffinity() {
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    keeper_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "bench.affinity");
      while (!stop_) {
        putBack();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~KeepAffinity() {
    stop_ = true;
    if (keeper_.joinable()) keeper_.join();
  }
  KeepAffinity(const KeepAffinity&) = delete;
  KeepAffinity& operator=(const KeepAffinity&) = delete;

  // The CPUs kept to, as taskset lists them would count them.
  int cpuCount() const { return CPU_COUNT(&allowed_); }

 private:
  void putBack() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
      cpu_set_t now;
      CPU_ZERO(&now);
      if (sched_getaffinity(thread, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &allowed_)) {
        sched_setaffinity(thread, sizeof allowed_, &allowed_);
      }
    }
    closedir(tasks);
  }

  cpu_set_t allowed_;
  std::atomic<bool> stop_{false};
  std::thread keeper_;
};

}  // namespace bench
