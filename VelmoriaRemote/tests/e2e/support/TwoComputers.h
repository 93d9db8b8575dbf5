#pragma once

// A gtest fixture base for end-to-end runs of the application: a network
// namespace of the test's own with two computers in it, "host" and
// "viewer", and a folder of artefacts (screenshots, the programs' logs)
// under the build's artefacts folder, named after the test. A test is skipped
// with the reason when the machine cannot give it these (no root, no
// namespaces, a missing service).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "VelmoriaPlatform/TestSupport/Artefacts.h"
#include "VelmoriaRemote/tests/e2e/support/AppComputer.h"
#include "VelmoriaRemote/tests/e2e/support/AppNamespace.h"
#include "VelmoriaRemote/tests/e2e/support/ScreenTools.h"

namespace velmoria::apptest {

class TwoComputers : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    artefacts_ = std::filesystem::path(testsupport::artefactsFolder()) /
                 (std::string(test->test_suite_name()) + "." + test->name());
    std::error_code ignored;
    std::filesystem::remove_all(artefacts_, ignored);
    std::filesystem::create_directories(artefacts_);
    for (const char* tool :
         {"Xvfb", "xdotool", "xclip", "zbarimg", "xterm", "gnome-keyring-daemon", "dbus-daemon", "setpriv"}) {
      const CommandResult found = runCapturing({"sh", "-c", "command -v \"$0\"", tool});
      if (!found.exited || found.status != 0) GTEST_SKIP() << tool << " is not installed";
    }
    std::string whyNot;
    ns_ = AppNamespace::create(&whyNot);
    if (!ns_) GTEST_SKIP() << whyNot;
    host_ = AppComputer::start(*ns_, "host", artefacts_, &whyNot);
    if (!host_) GTEST_SKIP() << whyNot;
    viewer_ = AppComputer::start(*ns_, "viewer", artefacts_, &whyNot);
    if (!viewer_) GTEST_SKIP() << whyNot;
  }

  // The computers go before the namespace they live in.
  void TearDown() override {
    viewer_.reset();
    host_.reset();
    ns_.reset();
  }

  // Keeps a screenshot of each computer's screen as "<step>-host.png" and
  // "<step>-viewer.png".
  void keepScreens(const std::string& step) const {
    keepImage(screenshot(*host_), artefacts_, step + "-host");
    keepImage(screenshot(*viewer_), artefacts_, step + "-viewer");
  }

  std::filesystem::path artefacts_;
  std::unique_ptr<AppNamespace> ns_;
  std::unique_ptr<AppComputer> host_;
  std::unique_ptr<AppComputer> viewer_;
};

}  // namespace velmoria::apptest
