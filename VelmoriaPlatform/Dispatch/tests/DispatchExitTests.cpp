#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#ifndef __has_feature
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_THREAD__) || __has_feature(thread_sanitizer)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif

namespace {

struct ProbeRun {
  int status = -1;
  std::string errors;
};

ProbeRun runProbe(const std::string& order) {
  ProbeRun run;
  const std::string command = std::string(VELMORIA_DISPATCH_EXIT_PROBE) + " " + order + " 2>&1";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr) return run;
  std::array<char, 4096> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), output) != nullptr) run.errors += chunk.data();
  run.status = pclose(output);
  return run;
}

// A queue released on its own thread while the process exits, in each order:
// its thread is never left behind unjoined and undetached (which
// ThreadSanitizer reports at the very end of the exit, and fails the
// process for).
TEST(DispatchExitTests, AQueueReleasedOnItsOwnThreadAtExitIsNeverLeftBehind) {
  for (const char* order : {"own-task", "during-exit", "after-earlier-release"}) {
    SCOPED_TRACE(order);
    const ProbeRun run = runProbe(order);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(run.errors.find("ThreadSanitizer"), std::string::npos) << run.errors;
    // The order was met: the release came in the sanitizer's last pause.
    if (underThreadSanitizer) {
      EXPECT_NE(run.errors.find("released in the last pause"), std::string::npos);
    }
  }
}

}  // namespace
