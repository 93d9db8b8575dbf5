/*
 * Checks the path from captured displays to the list offered to a viewer, and the notices sent
 * when displays change. A captured display is first turned into a remote one or dropped; the
 * remote ones are then ordered by position and cut to a limited list around the main and current
 * displays. The watcher is tested without a display server, by calling its callback by hand and
 * counting which handler ran.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "VelmoriaMirrorHost/Displays/MirrorDisplayWatcher.h"
#include "VelmoriaMirrorHost/Displays/listActiveDisplays.h"
#include "VelmoriaMirrorHost/Displays/makeDisplayList.h"
#include "support/RemoteDisplays.h"

namespace velmoria {
namespace {

MirrorRemoteDisplay display(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t w = 1920,
                            std::uint32_t h = 1080, bool main = false) {
  MirrorRemoteDisplay d = testsupport::remoteDisplay(id, x, y, w, h);
  d.isMain = main;
  d.name = "D" + std::to_string(id);
  return d;
}

std::vector<std::uint32_t> ids(const std::vector<MirrorRemoteDisplay>& displays) {
  std::vector<std::uint32_t> result;
  for (const auto& d : displays) result.push_back(d.id);
  return result;
}

TEST(DisplayListTests, ListOrdersByPositionAroundTheMainAndCurrentDisplays) {
  const std::vector<MirrorRemoteDisplay> two = {display(1, 0, 0, 1512, 982, true), display(2, -1920, -98)};
  const auto list = makeDisplayList(two, 1);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->current, 1u);
  // Display 2 lies at x -1920, so it comes before the main display at 0.
  EXPECT_EQ(ids(list->displays), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_FALSE(list->canShowAll);
  EXPECT_FALSE(list->isShowingAll);
  EXPECT_EQ(list->displays[1], two[0]);

  // Ten in a row, the main one second from the left, current the far right:
  // main, current and the six left-most others.
  std::vector<MirrorRemoteDisplay> ten;
  // Display i sits at x = i * 100, so ids follow the position order and 8 and 9 are the ones
  // dropped.
  for (std::uint32_t i = 1; i <= 10; ++i)
    ten.push_back(display(i, static_cast<std::int32_t>(i) * 100, 0, 100, 100, i == 2));
  const auto eight = makeDisplayList(ten, 10);
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(ids(eight->displays), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 10}));

  EXPECT_FALSE(makeDisplayList(two, 3).has_value());                          // current is not there
  EXPECT_FALSE(makeDisplayList({display(1, 0, 0, 0, 1080)}, 1).has_value());  // not well formed
  // Two displays with the same id are refused even though their positions differ.
  EXPECT_FALSE(makeDisplayList({display(1, 0, 0), display(1, 10, 0)}, 1).has_value());
}

TEST(DisplayListTests, PositionOrderIsXThenYThenIdAndStable) {
  std::vector<MirrorRemoteDisplay> displays = {display(5, 0, 10), display(3, 0, 10), display(9, -1, 500),
                                               display(1, 0, -10)};
  // The copy ties with its original on x, y and id, so just a stable sort is sure to keep it
  // second, at index 3.
  displays.push_back(displays[1]);
  displays.back().name = "second copy";
  sortDisplaysByPosition(displays);
  // x decides before y: display 9 at x -1 leads despite its y of 500.
  EXPECT_EQ(ids(displays), (std::vector<std::uint32_t>{9, 1, 3, 3, 5}));
  EXPECT_EQ(displays[3].name, "second copy");
}

TEST(DisplayListTests, RemoteDisplaysLeaveOutMirrorsAndEmptyDisplays) {
  platform::CaptureDisplay source;
  source.id = 7;
  source.x = -1920;
  source.y = -98;
  source.width = 1920;
  source.height = 1080;
  source.isMain = true;
  source.isBuiltIn = true;
  const std::map<std::uint32_t, std::string> names = {{7, "eDP-1"}};
  const auto remote = makeRemoteDisplay(source, names);
  ASSERT_TRUE(remote.has_value());
  EXPECT_EQ(*remote, (MirrorRemoteDisplay{7, -1920, -98, 1920, 1080, true, true, "eDP-1"}));

  auto unnamed = source;
  unnamed.id = 8;
  // A display missing from the name map is kept with an empty name, not dropped.
  EXPECT_EQ(makeRemoteDisplay(unnamed, names)->name, "");
  auto mirror = source;
  mirror.mirrors = 7;
  EXPECT_FALSE(makeRemoteDisplay(mirror, names).has_value());
  auto empty = source;
  empty.height = 0;
  EXPECT_FALSE(makeRemoteDisplay(empty, names).has_value());
}

TEST(DisplayListTests, WatcherSendsBeginningsToBeganAndTheRestToChanged) {
  // The handlers capture these counters by reference, so they are declared before the watchers
  // that hold the handlers.
  std::atomic<int> changed{0};
  std::atomic<int> began{0};
  // No server at this display: the watcher stays unregistered and silent.
  auto nowhere = platform::XConnectionService::create(":98765");
  auto watcher = MirrorDisplayWatcher::create([&] { ++changed; }, [&] { ++began; }, *nowhere);
  EXPECT_FALSE(watcher->registered());
  // Unregistering is accepted on a watcher that never registered, and the direct calls below still
  // reach its handlers afterwards.
  watcher->unregister();

  using Phase = platform::DisplayChangeWatcher::Phase;
  // The last argument carries the watcher as the callback's context; with a null one, further
  // down, the call does nothing.
  MirrorDisplayWatcher::reconfigured(1, Phase::beginning, watcher.get());
  EXPECT_EQ(began.load(), 1);
  EXPECT_EQ(changed.load(), 0);
  MirrorDisplayWatcher::reconfigured(1, Phase::finished, watcher.get());
  MirrorDisplayWatcher::reconfigured(2, Phase::finished, watcher.get());
  EXPECT_EQ(changed.load(), 2);
  MirrorDisplayWatcher::reconfigured(1, Phase::finished, nullptr);
  EXPECT_EQ(changed.load(), 2);

  // An empty std::function throws when called, so a beginning without a handler has to be skipped,
  // and it must not count as a change either.
  auto withoutBegan = MirrorDisplayWatcher::create([&] { ++changed; }, {}, *nowhere);
  MirrorDisplayWatcher::reconfigured(1, Phase::beginning, withoutBegan.get());
  EXPECT_EQ(changed.load(), 2);

  // With no server to ask, the list comes back empty.
  EXPECT_TRUE(listActiveDisplays(*nowhere).empty());
}

}  // namespace
}  // namespace velmoria
