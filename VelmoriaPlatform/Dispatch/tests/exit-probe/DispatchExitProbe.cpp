// A program that ends while a queue of its own is released on the queue's
// own thread, in the orders a process meets at its exit.
//
//   DispatchExitProbe own-task
//     the queue's last reference goes to a task of its own and the program
//     exits at once
//   DispatchExitProbe during-exit
//     an exit handler hands the queue's last reference to a task of its own
//   DispatchExitProbe after-earlier-release
//     a first queue is released by its own task before the exit; then as
//     own-task, with a second queue
//
// The task lets go of its queue only once the exit has reached its last
// pause: ThreadSanitizer's exit handler, the last to run, waits a moment for
// the other threads and then reports every thread that ended and was left
// unjoined and undetached. (Without it the task lets go after a short wait,
// or the process ends before.) The program prints "released in the last
// pause" when it did, and exits 0.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"

using velmoria::platform::DispatchQueue;

namespace {

pid_t mainThread = 0;
std::shared_ptr<DispatchQueue> kept;  // for during-exit

// Whether the main thread sleeps, which in this program it does only in the
// sanitizer's pause at the end of the exit.
bool mainThreadSleeps() {
  std::ifstream call("/proc/self/task/" + std::to_string(mainThread) + "/syscall");
  long number = -1;
  call >> number;
  return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

// Hands the queue's last reference to a task of its own, which lets go of it
// in the exit's last pause.
void releaseInLastPause(const std::shared_ptr<DispatchQueue>& queue) {
  queue->async([queue = queue]() mutable {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!mainThreadSleeps() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (mainThreadSleeps()) std::fputs("released in the last pause\n", stderr);
    queue.reset();  // on the queue's own thread
  });
}

// Releases a queue from its own task and waits until its thread is done.
void releaseBeforeExit() {
  auto queue = DispatchQueue::create("probe.earlier");
  std::atomic<bool> released{false};
  std::weak_ptr<DispatchQueue> watch = queue;
  queue->async([queue, &released]() mutable {
    queue.reset();
    released = true;
  });
  queue.reset();
  while (!released.load() || !watch.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  mainThread = static_cast<pid_t>(syscall(SYS_gettid));
  const std::string order = argc == 2 ? argv[1] : "";
  if (order == "own-task") {
    releaseInLastPause(DispatchQueue::create("probe.own.task"));
  } else if (order == "during-exit") {
    kept = DispatchQueue::create("probe.during.exit");
    // Registered first, so it runs last of the program's exit handlers.
    std::atexit([] {
      releaseInLastPause(kept);
      kept.reset();
    });
  } else if (order == "after-earlier-release") {
    releaseBeforeExit();
    releaseInLastPause(DispatchQueue::create("probe.later"));
  } else {
    std::fputs("usage: DispatchExitProbe own-task|during-exit|after-earlier-release\n", stderr);
    return 2;
  }
  std::exit(0);
}
