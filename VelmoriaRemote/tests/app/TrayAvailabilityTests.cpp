// Following whether a tray host is there: the first answer, and a signal for
// each change only.
#include <gtest/gtest.h>

#include <vector>

#include "VelmoriaRemote/App/TrayAvailability.h"

namespace velmoria {
namespace {

TEST(TrayAvailabilityTest, EachChangeOfTheAnswerIsSignalledOnce) {
  bool there = false;
  TrayAvailability tray([&] { return there; });
  EXPECT_FALSE(tray.isAvailable());
  std::vector<bool> changes;
  QObject::connect(&tray, &TrayAvailability::changed, [&](bool available) { changes.push_back(available); });
  tray.recheck();
  there = true;
  tray.recheck();
  tray.recheck();
  EXPECT_TRUE(tray.isAvailable());
  there = false;
  tray.recheck();
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  there = true;
  TrayAvailability present([&] { return there; });
  EXPECT_TRUE(present.isAvailable());
}

}  // namespace
}  // namespace velmoria
