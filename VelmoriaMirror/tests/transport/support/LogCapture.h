#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoriaPlatform/Support/Log.h"
#include "VelmoriaPlatform/TestSupport/Collected.h"
#include "VelmoriaPlatform/TestSupport/ScopedLogSink.h"

namespace velmoria::loopback {

// Every line written while it exists, as "module: line", from `minimum` up.
// The sink it installs holds the lines itself: a thread that still writes
// through it after the capture went writes into lines nobody reads.
class LogCapture {
 public:
  explicit LogCapture(platform::LogLevel minimum = platform::LogLevel::debug)
      : sink_(
            [add = lines_.adder()](platform::LogLevel, std::string_view module, std::string_view line) {
              add(std::string(module) + ": " + std::string(line));
            },
            minimum) {}
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Waits until some line holds `text`.
  bool waitFor(const std::string& text) const {
    return lines_.waitFor([&](const std::vector<std::string>& lines) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
    });
  }
  std::vector<std::string> lines() const { return lines_.items(); }

 private:
  testsupport::Collected<std::string> lines_;
  testsupport::ScopedLogSink sink_;
};

}  // namespace velmoria::loopback
