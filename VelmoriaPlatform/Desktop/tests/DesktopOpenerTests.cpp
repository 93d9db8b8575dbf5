// Files and folders handed to the desktop's opener: one absolute path as an
// argument of its own, and a missing opener reported for files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Desktop/DesktopOpener.h"
#include "VelmoriaPlatform/Desktop/LaunchError.h"

namespace velmoria::platform {
namespace {

TEST(DesktopOpenerTest, APathGoesToTheOpenerAsOneAbsoluteArgument) {
  std::vector<std::vector<std::string>> launched;
  const DesktopOpener opener([&](const std::vector<std::string>& argv) { launched.push_back(argv); });
  EXPECT_TRUE(opener.openFile("-guide with space.html"));
  opener.openFolder("/srv/a folder");
  ASSERT_EQ(launched.size(), 2u);
  const std::string relative = (std::filesystem::current_path() / "-guide with space.html").string();
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", relative}));
  EXPECT_EQ(launched[1], (std::vector<std::string>{"xdg-open", "/srv/a folder"}));
}

TEST(DesktopOpenerTest, AMissingOpenerIsReportedForAFile) {
  const DesktopOpener opener(
      [](const std::vector<std::string>&) { throw LaunchError("xdg-open: not found", ENOENT); });
  EXPECT_FALSE(opener.openFile("/usr/share/doc/guide.html"));
  opener.openFolder("/tmp");  // only logged
}

}  // namespace
}  // namespace velmoria::platform
