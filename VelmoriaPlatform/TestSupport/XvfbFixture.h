#pragma once

// A gtest fixture base for tests against a private X server: each test gets
// a fresh server, or is skipped when none comes up.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria::testsupport {

class XvfbFixture : public ::testing::Test {
 protected:
  // Starts a `width` × `height` server and lays out `monitors`, each an
  // `xrandr --setmonitor` argument list ("LEFT 960/244x1080/274+0+0 screen").
  // False when the test was skipped (no server) or failed; SetUp then returns.
  bool startXvfb(int width, int height, std::string_view purpose,
                 std::initializer_list<std::string_view> monitors = {}) {
    launch(width, height, purpose, monitors);
    return xvfb_ && !IsSkipped() && !HasFailure();
  }

  std::unique_ptr<XvfbServer> xvfb_;

 private:
  // gtest's SKIP and ASSERT return from the function they are in.
  void launch(int width, int height, std::string_view purpose,
              std::initializer_list<std::string_view> monitors) {
    std::string whyNot;
    xvfb_ = XvfbServer::start(width, height, &whyNot);
    if (!xvfb_) GTEST_SKIP() << "no X server for " << purpose << ": " << whyNot;
    for (std::string_view monitor : monitors) {
      const std::string command = "xrandr --setmonitor " + std::string(monitor) + " >/dev/null";
      ASSERT_EQ(xvfb_->run(command), 0) << command;
    }
  }
};

}  // namespace velmoria::testsupport
