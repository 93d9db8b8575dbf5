/*
 * Checks the attempt stamps handed out by newAttempt: eight big-endian bytes of milliseconds since
 * 1970 that keep increasing even when the clock repeats or steps back. The last stamp is
 * remembered across the whole process, so the exact checks first take a stamp and work from a time
 * one hour past it, which keeps earlier tests from shifting the expected numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "VelmoriaMirror/Dial/MirrorPairDial.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

std::uint64_t value(const Bytes& stamp) {
  EXPECT_EQ(stamp.size(), 8u);
  std::uint64_t result = 0;
  // The most significant byte comes first: 01 02 gives 1, then 1 * 256 + 2 = 258.
  for (const std::uint8_t byte : stamp) result = (result << 8) | byte;
  return result;
}

// An hour past every stamp this process has handed out so far.
Clock::time_point aheadOfEveryStamp() {
  return Clock::time_point(std::chrono::milliseconds(value(MirrorPairDial::newAttempt())) + 1h);
}

TEST(MirrorPairDialAttempt, IsMillisecondsSince1970BigEndian) {
  // The base is a whole millisecond, so the extra 123456us add 123 to the stamp and the remaining
  // 456us are cut off.
  const Clock::time_point at = aheadOfEveryStamp() + 123456us;
  const std::uint64_t expected = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
  const Bytes stamp = MirrorPairDial::newAttempt(at);
  EXPECT_EQ(value(stamp), expected);

  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
  // Still larger than the stamp an hour ahead, whatever the clock says now.
  EXPECT_GT(value(MirrorPairDial::newAttempt()), std::max(now, expected));
}

TEST(MirrorPairDialAttempt, StrictlyIncreasesWithinOneMillisecondAndAfterTheClockWentBack) {
  const Clock::time_point at = aheadOfEveryStamp();
  const std::uint64_t first = value(MirrorPairDial::newAttempt(at));
  // 300us later is still the same millisecond, so the stamp has to count up from the last one
  // instead of following the clock.
  EXPECT_EQ(value(MirrorPairDial::newAttempt(at + 300us)), first + 1);
  EXPECT_EQ(value(MirrorPairDial::newAttempt(at)), first + 2);
  EXPECT_EQ(value(MirrorPairDial::newAttempt(at - 1h)), first + 3);
  EXPECT_EQ(value(MirrorPairDial::newAttempt(Clock::time_point(-1h))), first + 4);
  // A clock that moved on past the last stamp is followed again.
  EXPECT_EQ(value(MirrorPairDial::newAttempt(at + 1s)), first + 1000);
}

TEST(MirrorPairDialAttempt, StampsTakenOnManyThreadsAreAllDistinct) {
  constexpr int threads = 8;
  constexpr int perThread = 2000;
  std::vector<std::vector<std::uint64_t>> taken(threads);
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&taken, t] {
      // Each thread appends to its own inner vector and the outer one keeps its size, so no lock
      // is needed.
      for (int i = 0; i < perThread; ++i) taken[t].push_back(value(MirrorPairDial::newAttempt()));
    });
  }
  for (auto& worker : workers) worker.join();

  std::vector<std::uint64_t> all;
  for (const auto& mine : taken) {
    // is_sorted accepts equal neighbours; duplicates are caught by the search over the merged list
    // below.
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace velmoria
