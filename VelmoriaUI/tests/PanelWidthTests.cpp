// The panel width rules, their persistence in real user defaults, and the
// rules of the resize strip.
#include "VelmoriaUI/Panel/PanelEdgeRules.h"
#include "VelmoriaUI/Panel/PanelWidth.h"
#include "VelmoriaUI/Tokens/Vel.h"

#include "VelmoriaPlatform/Defaults/Defaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace velmoria::ui {
namespace {

namespace fs = std::filesystem;
constexpr double infinity = std::numeric_limits<double>::infinity();
const PanelWidth limits{200, 236, 400};

TEST(PanelWidth, ClampsAndFitsToTheRoom) {
  struct Case {
    double width;
    double room;
    double clamped;
    double fitted;
  };
  const Case cases[] = {
      {380, 300, 380, 300},                                 // above the ideal: pulled to the room
      {220, 300, 220, 220},                                 // at or below the ideal: the room never matters
      {220, 100, 220, 220},          {380, 100, 380, 236},  // never pulled below the ideal
      {900, infinity, 400, 400},                            // clamped first
      {150, 300, 200, 200},          {236, 0, 236, 236},
      {std::nan(""), 300, 200, 200},  // not a number: the minimum
      {-infinity, 300, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " in " << c.room);
    EXPECT_EQ(limits.clamp(c.width), c.clamped);
    EXPECT_EQ(limits.fitted(c.width, c.room), c.fitted);
  }
  // Crossed limits: the maximum wins.
  EXPECT_EQ((PanelWidth{300, 250, 250}).clamp(100), 250);
  EXPECT_EQ(Vel::Layout::sidebar, limits);
}

TEST(PanelWidth, ADragBelowHalfTheMinimumClosesOnlyAClosablePanel) {
  EXPECT_EQ(limits.resolveDrag(99, true), PanelWidth::Drag(PanelWidth::Closed{}));
  EXPECT_EQ(limits.resolveDrag(100, true), PanelWidth::Drag(PanelWidth::Resized{200}));
  EXPECT_EQ(limits.resolveDrag(99, false), PanelWidth::Drag(PanelWidth::Resized{200}));
  EXPECT_EQ(limits.resolveDrag(500, true), PanelWidth::Drag(PanelWidth::Resized{400}));
  EXPECT_EQ(limits.step(236, true), 256);
  EXPECT_EQ(limits.step(210, false), 200);
  EXPECT_EQ(limits.step(390, true), 400);
}

class PanelWidthDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmoria-panel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    defaults_ = std::make_unique<platform::Defaults>(root_ / "defaults.json");
  }
  void TearDown() override {
    defaults_.reset();
    fs::remove_all(root_);
  }
  // What a fresh reader of the file sees.
  std::optional<double> onDisk(const std::string& key) const {
    return platform::Defaults(root_ / "defaults.json").realValue(key);
  }

  fs::path root_;
  std::unique_ptr<platform::Defaults> defaults_;
};

TEST_F(PanelWidthDefaults, StoresClampedWidthsAndNeverTheIdeal) {
  const std::string key = "Velmoria.panelWidth.sidebar";
  EXPECT_EQ(PanelWidth::key("sidebar"), key);
  limits.store(300, "sidebar", *defaults_);
  EXPECT_EQ(onDisk(key), 300);
  limits.store(500, "sidebar", *defaults_);
  EXPECT_EQ(onDisk(key), 400);
  limits.store(236, "sidebar", *defaults_);
  EXPECT_EQ(onDisk(key), std::nullopt);
  EXPECT_TRUE(defaults_->keys().empty());
  // Without a name nothing is written.
  limits.store(300, std::nullopt, *defaults_);
  EXPECT_TRUE(defaults_->keys().empty());
}

TEST_F(PanelWidthDefaults, ReadsStoredWidthsClampedAndTheIdealOtherwise) {
  EXPECT_EQ(limits.storedWidth("sidebar", *defaults_), 236);
  defaults_->set("Velmoria.panelWidth.sidebar", 50.0);
  EXPECT_EQ(limits.storedWidth("sidebar", *defaults_), 200);
  defaults_->set("Velmoria.panelWidth.sidebar", 900);
  EXPECT_EQ(limits.storedWidth("sidebar", *defaults_), 400);
  defaults_->set("Velmoria.panelWidth.sidebar", 310.5);
  EXPECT_EQ(limits.storedWidth("sidebar", *defaults_), 310.5);
  EXPECT_EQ(limits.storedWidth(std::nullopt, *defaults_), 236);
  // Something that is not a width at all is no width.
  defaults_->set("Velmoria.panelWidth.sidebar", "wide");
  EXPECT_EQ(limits.storedWidth("sidebar", *defaults_), 236);
}

TEST_F(PanelWidthDefaults, RemovingStoredWidthsLeavesOtherKeys) {
  defaults_->set("Velmoria.panelWidth.sidebar", 300.0);
  defaults_->set("Velmoria.panelWidth.inspector", 260.0);
  defaults_->set("Velmoria.panelWidthless", 1);
  defaults_->set("remote.enabled", true);
  PanelWidth::removeStoredWidths(*defaults_);
  EXPECT_EQ(defaults_->keys(), (std::vector<std::string>{"Velmoria.panelWidthless", "remote.enabled"}));
}

TEST(PanelEdgeRules, AMovementOutwardWidensInEitherDirection) {
  using enum HorizontalEdge;
  EXPECT_EQ(PanelEdgeRules::dragSign(trailing, Qt::LeftToRight), 1);
  EXPECT_EQ(PanelEdgeRules::dragSign(leading, Qt::LeftToRight), -1);
  EXPECT_EQ(PanelEdgeRules::dragSign(trailing, Qt::RightToLeft), -1);
  EXPECT_EQ(PanelEdgeRules::dragSign(leading, Qt::RightToLeft), 1);
}

TEST(PanelEdgeRules, PointerOffersTheDirectionsTheWidthCanGo) {
  using Pointer = PanelEdgeRules::Pointer;
  struct Case {
    PanelWidth limits;
    double shown;
    double room;
    bool closable;
    Pointer pointer;
  };
  const Case cases[] = {
      {limits, 236, infinity, false, {true, true}},
      {limits, 200, infinity, false, {true, false}},  // at the minimum, cannot close
      {limits, 200, infinity, true, {true, true}},    // at the minimum, can close
      {limits, 400, infinity, false, {false, true}},
      {limits, 300, 300, false, {false, true}},               // as wide as the room allows
      {limits, 236, 100, false, {false, true}},               // the room holds it at the ideal
      {{250, 250, 250}, 250, infinity, false, {true, true}},  // nowhere to go: both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown << " room " << c.room << " closable " << c.closable);
    EXPECT_EQ(PanelEdgeRules::pointer(c.limits, c.shown, c.room, c.closable), c.pointer);
  }
}

TEST(PanelEdgeRules, DragClosesBelowHalfTheMinimumKeepingTheWidthAndReopens) {
  using Step = PanelEdgeRules::DragStep;
  const PanelEdgeRules::DragStart start{300, 380};
  // To 99: closes, keeps the kept width from before the drag.
  EXPECT_EQ(PanelEdgeRules::dragChange(limits, 300, start, -201, true), (Step{380, false}));
  // Already closed: stays closed, says nothing new.
  EXPECT_EQ(PanelEdgeRules::dragChange(limits, 300, start, -201, false), (Step{380, std::nullopt}));
  // Back to exactly 100 in the same drag: open again, at the minimum.
  EXPECT_EQ(PanelEdgeRules::dragChange(limits, 300, start, -200, false), (Step{200, true}));
  EXPECT_EQ(PanelEdgeRules::dragChange(limits, 300, start, -200, true), (Step{200, std::nullopt}));
  // Without an open state the panel stops at its minimum.
  EXPECT_EQ(PanelEdgeRules::dragChange(limits, 300, start, -290, std::nullopt), (Step{200, std::nullopt}));
  // Outward: fitted to the room.
  EXPECT_EQ(PanelEdgeRules::dragChange(limits, 300, start, 50, true), (Step{300, std::nullopt}));
  EXPECT_EQ(PanelEdgeRules::dragChange(limits, infinity, start, 50, true), (Step{350, std::nullopt}));
}

TEST(PanelEdgeRules, AdjustmentsStepFromTheShownWidth) {
  EXPECT_EQ(PanelEdgeRules::increment(limits, 236, infinity), 256);
  EXPECT_EQ(PanelEdgeRules::increment(limits, 290, 300), 300);
  EXPECT_EQ(PanelEdgeRules::increment(limits, 236, 100), 236);
  EXPECT_EQ(PanelEdgeRules::decrement(limits, 236), 216);
  EXPECT_EQ(PanelEdgeRules::decrement(limits, 210), 200);
}

}  // namespace
}  // namespace velmoria::ui
