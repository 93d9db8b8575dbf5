// The display choice on its own link: what a choice reconnects and saves,
// and what the host's first picture and list make of a remembered "all".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelmoriaMirrorViewer/Display/MirrorDisplaySelection.h"

namespace velmoria {
namespace {

// A link whose pair the test sets; reconnections and saved choices are
// written down as text.
struct SelectionOnLink : MirrorDisplaySelection::Link {
  SelectionOnLink() {
    store.onDisplayChosen = [this](ByteView, const MirrorDisplayChoice& choice) {
      events.push_back("saved " + describe(choice));
    };
    store.onQualityChosen = [this](ByteView, MirrorQuality quality) {
      events.push_back("saved quality " + std::to_string(static_cast<int>(quality)));
    };
  }

  const std::optional<MirrorDevicePair>& pairShown() const override { return pair; }
  void reconnect(const MirrorDevicePair&, const MirrorDisplayChoice& choice) override {
    events.push_back("reconnect " + describe(choice));
  }
  const MacStoreCallbacks& choiceStore() const override { return store; }

  static std::string describe(const MirrorDisplayChoice& choice) {
    if (choice == MirrorDisplayChoice::automatic()) return "automatic";
    if (choice.isAll()) return "all";
    return std::to_string(choice.displayID().value_or(0));
  }
  std::vector<std::string> take() { return std::exchange(events, {}); }

  std::optional<MirrorDevicePair> pair;
  MacStoreCallbacks store;
  std::vector<std::string> events;
  ObservationRegistrar registrar;
  MirrorDisplaySelection selection{registrar, *this};
};

// What a list says of showing every display at once.
enum class ShowAll { notOffered, offered, shown };

MirrorDisplayList twoDisplays(ShowAll all) {
  MirrorDisplayList list;
  list.displays.resize(2);
  list.displays[0].id = 1;
  list.displays[1].id = 2;
  list.current = 1;
  list.canShowAll = all != ShowAll::notOffered;
  list.isShowingAll = all == ShowAll::shown;
  return list;
}

TEST(MirrorDisplaySelectionTests, AChoiceForAShownPairIsSavedAndReconnectsOnce) {
  SelectionOnLink link;
  // Without a pair nothing is chosen; the quality is kept for the next attempt.
  link.selection.chooseDisplay(MirrorDisplayChoice::display(2));
  link.selection.chooseQuality(MirrorQuality::sharp);
  EXPECT_TRUE(link.take().empty());
  EXPECT_EQ(*link.selection.quality(), MirrorQuality::sharp);

  link.pair = MirrorDevicePair{};
  link.pair->id = Bytes(16, 7);
  link.selection.applyDisplays(twoDisplays(ShowAll::offered));
  // A display the host did not list, and the one shown, change nothing.
  link.selection.chooseDisplay(std::uint32_t{9});
  link.selection.chooseDisplay(std::uint32_t{1});
  EXPECT_TRUE(link.take().empty());

  link.selection.showAllDisplays();
  EXPECT_EQ(link.take(), (std::vector<std::string>{"saved all", "reconnect all"}));
  EXPECT_EQ(link.selection.remembered(ByteView(link.pair->id)), MirrorDisplayChoice::all());
  // The same quality again is no choice; another one reconnects to what is shown.
  link.selection.chooseQuality(MirrorQuality::sharp);
  link.selection.chooseQuality(MirrorQuality::saver);
  EXPECT_EQ(link.take(), (std::vector<std::string>{"saved quality 2", "reconnect 1"}));
}

TEST(MirrorDisplaySelectionTests, AHostThatCannotShowAllDropsTheRememberedAll) {
  struct Case {
    const char* name;
    // What the attempt that asked for all displays got.
    bool listFirst;
    bool pictureShown;
    bool dropped;
  };
  const Case cases[] = {
      {"a list not showing all", true, true, true},
      {"a picture before any list", false, true, true},
      {"ended connected without a picture", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionOnLink link;
    link.pair = MirrorDevicePair{};
    link.pair->id = Bytes(16, 3);
    link.selection.rememberFor(*link.pair, MirrorDisplayChoice::all(), MirrorQuality::standard);
    link.selection.dialling(MirrorDisplayChoice::all(), std::nullopt, false);
    link.selection.attemptBegan();
    if (c.listFirst) link.selection.applyDisplays(twoDisplays(ShowAll::offered));
    if (c.pictureShown) {
      link.selection.pictureShown([] {});
    } else {
      link.selection.attemptFailed(true);
    }
    EXPECT_EQ(link.take(), (std::vector<std::string>{"saved automatic"}));
    EXPECT_EQ(link.selection.remembered(ByteView(link.pair->id)), MirrorDisplayChoice::automatic());
  }
}

TEST(MirrorDisplaySelectionTests, ASwitchKeepsTheListUntilTheNewPictureIsUp) {
  SelectionOnLink link;
  link.pair = MirrorDevicePair{};
  link.pair->id = Bytes(16, 5);
  link.selection.applyDisplays(twoDisplays(ShowAll::notOffered));
  link.selection.chooseDisplay(std::uint32_t{2});
  link.take();
  // The controller's new attempt for the switch.
  link.selection.dialling(MirrorDisplayChoice::display(2), *link.selection.displays(), true);
  link.selection.attemptBegan();
  EXPECT_EQ(link.selection.activeChoice(), MirrorDisplayChoice::display(2));
  EXPECT_TRUE(link.selection.displays()->has_value());

  int hosted = 0;
  link.selection.pictureShown([&hosted] { ++hosted; });
  EXPECT_EQ(hosted, 1);
  EXPECT_FALSE(link.selection.switching()->has_value());
  // No list came with the new attempt: the old one is not the host's word.
  EXPECT_FALSE(link.selection.displays()->has_value());
  link.selection.pictureShown([&hosted] { ++hosted; });
  EXPECT_EQ(hosted, 1);
}

}  // namespace
}  // namespace velmoria
