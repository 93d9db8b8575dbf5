/*
 * Checks which log lines reach a sink and how a result reports success or failure. The log test
 * installs a capturing sink first, writes through loggers of two modules, then compares what was
 * kept. Result is covered with a value type and with void, where success carries no value.
 */
#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/Support/Result.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria::platform {
namespace {

struct Captured {
  LogLevel level;
  std::string module;
  std::string line;
};

class LogCapture {
 public:
  explicit LogCapture(LogLevel minimum)
      : sink_(
            [this](LogLevel level, std::string_view module, std::string_view line) {
              // The views are copied into strings so the records can be read after the logging
              // call has returned.
              lines.push_back({level, std::string(module), std::string(line)});
            },
            minimum) {}
  // Declared before sink_, so it is destroyed after the sink whose callback writes to it.
  std::vector<Captured> lines;

 private:
  testsupport::ScopedLogSink sink_;
};

TEST(Log, LinesCarryModuleAndLevelAndRespectTheMinimum) {
  LogCapture capture(LogLevel::warning);
  const Logger net("net");
  net.info("dropped");
  net.warning("kept");
  Logger("capture").error("also kept");
  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_EQ(capture.lines[0].module, "net");
  EXPECT_EQ(capture.lines[0].level, LogLevel::warning);
  EXPECT_EQ(capture.lines[0].line, "kept");
  EXPECT_EQ(capture.lines[1].module, "capture");
  EXPECT_EQ(capture.lines[1].level, LogLevel::error);
}

TEST(Result, HoldsEitherTheValueOrTheError) {
  auto good = Result<int, std::string>::success(7);
  auto bad = Result<int, std::string>::failure("no");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no");
  auto done = Result<void, std::string>::success();
  auto failed = Result<void, std::string>::failure("late");
  EXPECT_TRUE(done);
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error(), "late");
}

}  // namespace
}  // namespace velmoria::platform
