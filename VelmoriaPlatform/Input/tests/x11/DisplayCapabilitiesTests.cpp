#include <gtest/gtest.h>

#include "VelmoriaPlatform/Input/DisplayCapabilities.h"
#include "VelmoriaPlatform/TestSupport/XvfbServer.h"

namespace velmoria::platform {
namespace {

TEST(DisplayCapabilitiesTests, AnsweredByTheDisplayEachTime) {
  std::string whyNot;
  auto server = testsupport::XvfbServer::start(320, 240, &whyNot);
  if (!server) GTEST_SKIP() << "no X server: " << whyNot;
  const std::string display = server->display();
  EXPECT_TRUE(DisplayCapabilities::inputPostingAvailable(display));
  EXPECT_TRUE(DisplayCapabilities::screenReadable(display));

  server.reset();  // the display goes away: a yes is not kept
  EXPECT_FALSE(DisplayCapabilities::inputPostingAvailable(display));
  EXPECT_FALSE(DisplayCapabilities::screenReadable(display));
}

}  // namespace
}  // namespace velmoria::platform
