// The window shell's pure models: the sidebar width, where the shell puts
// its pieces, and how the sidebar slides.
#include "VelmoriaUI/Shell/ShellLayout.h"
#include "VelmoriaUI/Shell/ShellSidebarWidth.h"
#include "VelmoriaUI/Shell/SlideOver.h"

#include "VelmoriaPlatform/Defaults/Defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>

namespace velmoria::ui {
namespace {

namespace fs = std::filesystem;
// Stands for a model that has not been told its room yet, and for a window that puts no limit on
// the sidebar.
constexpr double unbounded = std::numeric_limits<double>::infinity();

// Gives each test its own folder and defaults store, so a width stored by one test can't reach
// another.
class ShellSidebarWidthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name back into its argument, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/velmoria-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    defaults_ = std::make_unique<platform::Defaults>(root_ / "defaults.json");
  }
  void TearDown() override {
    // The store goes first, so that no live object refers to a file in the folder being deleted.
    // This also runs when SetUp failed, where resetting a null pointer does nothing.
    defaults_.reset();
    fs::remove_all(root_);
  }

  fs::path root_;
  std::unique_ptr<platform::Defaults> defaults_;
};

TEST_F(ShellSidebarWidthTest, StartsFromThePersistedWidthClamped) {
  struct Case {
    std::optional<double> stored;
    double width;
  };
  // With nothing stored the width is 236; stored values are held to 200..400, so 150 becomes 200
  // and 900 becomes 400.
  const Case cases[] = {{std::nullopt, 236}, {150, 200}, {900, 400}, {260, 260}};
  for (const Case& c : cases) {
    if (c.stored)
      defaults_->set("Velmoria.panelWidth.sidebar", *c.stored);
    else
      defaults_->remove("Velmoria.panelWidth.sidebar");
    // Built anew for each case, after the store is prepared, since the persisted width is taken up
    // at construction.
    ShellSidebarWidth model(*defaults_);
    EXPECT_EQ(model.kept(), c.width);
    EXPECT_EQ(model.shown(), c.width);
    EXPECT_EQ(model.room(), unbounded);
  }
}

TEST_F(ShellSidebarWidthTest, ShownFollowsKeptAndRoomOnUpdate) {
  ShellSidebarWidth model(*defaults_);
  struct Case {
    double kept;
    double room;
    double shown;
  };
  // Shown is the smaller of kept and the room, but the room can't push it below 236: kept 400 in
  // 100 gives 236. A kept width already under that, such as 220, is shown as it is.
  const Case cases[] = {
      {400, 300, 300}, {400, 100, 236}, {400, unbounded, 400}, {220, 100, 220}, {220, unbounded, 220},
  };
  for (const Case& c : cases) {
    // The room has to be set first: it takes effect only at the next update, which setKept
    // triggers.
    model.setRoom(c.room);
    model.setKept(c.kept);
    EXPECT_EQ(model.shown(), c.shown) << c.kept << " in " << c.room;
  }
}

TEST_F(ShellSidebarWidthTest, RoomAloneWaitsForUpdateAndAnEqualKeptStillUpdates) {
  ShellSidebarWidth model(*defaults_);
  int changes = 0;
  // One observer hears kept, room and shown alike, so the counter tells how many of the three
  // really changed.
  model.setObserver([&] { ++changes; });
  model.setKept(400);
  EXPECT_EQ(model.shown(), 400);
  EXPECT_EQ(changes, 2);  // kept, then shown

  model.setRoom(300);
  EXPECT_EQ(model.shown(), 400);
  EXPECT_EQ(changes, 3);
  // The same kept width: no change of its own, but the room now applies.
  model.setKept(400);
  EXPECT_EQ(model.shown(), 300);
  EXPECT_EQ(changes, 4);
  // Equal assignments are silent.
  model.setRoom(300);
  model.update();
  EXPECT_EQ(changes, 4);
  // The model never writes the defaults.
  EXPECT_TRUE(defaults_->keys().empty());
}

// The sidebar's part of a layout's input.
struct Sidebar {
  bool hasBinding = false;
  bool open = false;
  // How far the sidebar is out, from 0 to 1. It trails open during an animation: open false with
  // 0.5 is a sidebar half way through closing.
  double openness = 0;
  bool reduceMotion = false;
};

// The title bar and the layout direction keep their defaults here; a test that needs them sets
// them on the returned value.
ShellLayout::Input input(double width, const Sidebar& sidebar) {
  ShellLayout::Input in;
  in.frame = QSizeF(width, 600);
  in.hasBinding = sidebar.hasBinding;
  in.open = sidebar.open;
  in.openness = sidebar.openness;
  in.reduceMotion = sidebar.reduceMotion;
  in.sidebarWidth = 236;
  return in;
}

TEST(ShellLayout, StageInsetsFollowTheSidebarAndTheButtonsRow) {
  struct Case {
    const char* what;
    ShellLayout::Input in;
    QRectF stage;
  };
  // The stage keeps 8 to the far side and the bottom: 1000 - 236 - 8 = 756 wide, 600 - 36 - 8 =
  // 556 high. Its left runs from 8 when closed to 236 when open, so half way it is 8 + 228 * 0.5 =
  // 122.
  const Case cases[] = {
      {"no binding: always open, top inset 8",
       input(1000, {.hasBinding = false, .open = true, .openness = 1, .reduceMotion = false}),
       {236, 8, 756, 584}},
      {"binding, open: top inset 36",
       input(1000, {.hasBinding = true, .open = true, .openness = 1, .reduceMotion = false}),
       {236, 36, 756, 556}},
      {"binding, closed",
       input(1000, {.hasBinding = true, .open = false, .openness = 0, .reduceMotion = false}),
       {8, 36, 984, 556}},
      {"closing half way, the stage follows",
       input(1000, {.hasBinding = true, .open = false, .openness = 0.5, .reduceMotion = false}),
       {122, 36, 870, 556}},
      {"closing under reduced motion: the stage jumps",
       input(1000, {.hasBinding = true, .open = false, .openness = 0.5, .reduceMotion = true}),
       {8, 36, 984, 556}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShellLayout::layout(c.in).stage, c.stage);
  }
}

TEST(ShellLayout, SidebarSlidesOrFadesAndTheFloorCoversOnlyWhenTheStageJumps) {
  // Sliding: half way out, fully opaque, no floor behind it.
  ShellLayout::Output out = ShellLayout::layout(
      input(1000, {.hasBinding = true, .open = false, .openness = 0.5, .reduceMotion = false}));
  EXPECT_EQ(out.sidebar, QRectF(-118, 0, 236, 600));
  EXPECT_EQ(out.sidebarOpacity, 1);
  EXPECT_EQ(out.sidebarFloor, 0);
  // This follows the open flag, not what is visible: a closing sidebar already counts as not shown
  // while half of it is still on screen.
  EXPECT_FALSE(out.sidebarShown);
  // The edge strip is 8 wide and centred on the sidebar's inner side: -118 + 236 = 118, so it
  // starts at 114.
  EXPECT_EQ(out.edge, QRectF(114, 36, 8, 556));
  // Reduced motion: in place, fading, over an opaque floor.
  out = ShellLayout::layout(
      input(1000, {.hasBinding = true, .open = false, .openness = 0.25, .reduceMotion = true}));
  EXPECT_EQ(out.sidebar, QRectF(0, 0, 236, 600));
  EXPECT_EQ(out.sidebarOpacity, 0.25);
  EXPECT_EQ(out.sidebarFloor, 1);
  // Opening again under reduced motion: the floor goes at once.
  out = ShellLayout::layout(
      input(1000, {.hasBinding = true, .open = true, .openness = 0.25, .reduceMotion = true}));
  EXPECT_EQ(out.sidebarFloor, 0);
  EXPECT_TRUE(out.sidebarShown);
}

TEST(ShellLayout, ButtonTitleBarRoomAndMirroring) {
  // Both results are the width less 524.
  EXPECT_EQ(ShellLayout::room(1000), 476);
  EXPECT_EQ(ShellLayout::room(700), 176);
  EXPECT_FALSE(ShellLayout::followsSidebar(false, false));
  EXPECT_FALSE(ShellLayout::followsSidebar(true, true));
  EXPECT_TRUE(ShellLayout::followsSidebar(true, false));

  ShellLayout::Input in =
      input(1000, {.hasBinding = true, .open = true, .openness = 1, .reduceMotion = false});
  in.hasTitleBar = true;
  ShellLayout::Output out = ShellLayout::layout(in);
  EXPECT_EQ(out.button, QRectF(78, 4, 28, 24));
  // The title bar begins 12 after the button's end at 106 and stops 16 short of the frame: 118 +
  // 866 = 984.
  EXPECT_EQ(out.titleBar, QRectF(118, 0, 866, 32));
  EXPECT_EQ(ShellLayout::layout(
                input(1000, {.hasBinding = false, .open = true, .openness = 1, .reduceMotion = false}))
                .button,
            std::nullopt);

  // Right-to-left reflects each rectangle within the frame, x becoming 1000 - x - width: the
  // button goes from 78 to 1000 - 78 - 28 = 894. Vertical positions and sizes don't change.
  in.direction = Qt::RightToLeft;
  out = ShellLayout::layout(in);
  EXPECT_EQ(out.sidebar, QRectF(764, 0, 236, 600));
  EXPECT_EQ(out.stage, QRectF(8, 36, 756, 556));
  EXPECT_EQ(out.edge, QRectF(760, 36, 8, 556));
  EXPECT_EQ(out.button, QRectF(894, 4, 28, 24));
  EXPECT_EQ(out.titleBar, QRectF(16, 0, 866, 32));
}

TEST(SlideOver, OffsetAndOpacityByEdgeAndMotion) {
  struct Case {
    SlideOver slide;
    double shownness;
    double offset;
    double opacity;
  };
  // The offset is the hidden share of the width, negative towards the leading edge: 200 * (1 -
  // 0.5) = 100. Reduced motion keeps the offset at 0 and uses shownness as the opacity instead.
  const Case cases[] = {
      {{HorizontalEdge::leading, 236, false}, 1, 0, 1},
      {{HorizontalEdge::leading, 236, false}, 0, -236, 1},
      {{HorizontalEdge::trailing, 236, false}, 0, 236, 1},
      {{HorizontalEdge::trailing, 200, false}, 0.5, 100, 1},
      {{HorizontalEdge::leading, 236, true}, 0, 0, 0},
      {{HorizontalEdge::leading, 236, true}, 0.4, 0, 0.4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.slide.offset(c.shownness), c.offset);
    EXPECT_EQ(c.slide.opacity(c.shownness), c.opacity);
  }
  // The spring, or 0.2 s ease-in-out under reduced motion.
  EXPECT_EQ((SlideOver{HorizontalEdge::leading, 1, false}).animation().kind, VelAnimation::Kind::spring);
  EXPECT_EQ((SlideOver{HorizontalEdge::leading, 1, true}).animation().milliseconds(), 200);
}

}  // namespace
}  // namespace velmoria::ui
