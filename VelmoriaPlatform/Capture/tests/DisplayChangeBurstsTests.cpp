#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "VelmoriaPlatform/Capture/DisplayChangeBursts.h"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;

// Notices at these offsets (milliseconds from the first) with a quiet spell
// of one second: which of them begin a reconfiguration.
TEST(DisplayChangeBurstsTests, ANoticeAfterAQuietSpellBeginsAReconfiguration) {
  const struct {
    const char* name;
    std::vector<int> at;
    std::vector<bool> begins;
  } cases[] = {
      {"a single notice", {0}, {true}},
      {"the notices of one change", {0, 2, 3, 40}, {true, false, false, false}},
      {"a spell measured from the last notice, not the first",
       {0, 600, 1200, 1800},
       {true, false, false, false}},
      {"just short of the spell", {0, 999}, {true, false}},
      {"the spell itself", {0, 1000}, {true, true}},
      {"two changes apart", {0, 5, 3000, 3004}, {true, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayChangeBursts bursts(1s);
    const DisplayChangeBursts::Clock::time_point origin{};
    std::vector<bool> begins;
    for (const int at : c.at) begins.push_back(bursts.begins(origin + std::chrono::milliseconds(at)));
    EXPECT_EQ(begins, c.begins);
  }
}

}  // namespace
}  // namespace velmoria::platform
