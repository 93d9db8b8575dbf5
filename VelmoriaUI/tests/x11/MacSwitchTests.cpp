// The form switch on a private X server: its colours, and clicks, keys and
// assistive technologies toggling it.
#include "VelmoriaUI/Environment/VelEnvironment.h"
#include "VelmoriaUI/Form/MacSwitch.h"
#include "VelmoriaUI/Tokens/Vel.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace velmoria::ui {
namespace {

// Builds a fresh window with one switch for each test and shows it before the test body runs. The
// tests then change the switch through code, a mouse click, the space key or the accessibility
// interface. They read the result back as state, signals or grabbed pixels.
class MacSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    // Created without a parent; adding it to the layout hands it to the window, which deletes it,
    // so toggle_ must not outlive window_.
    toggle_ = new MacSwitch(QStringLiteral("Share This Computer"));
    layout->addWidget(toggle_);
    uitest::showAndWait(window_.get());
  }

  std::unique_ptr<QWidget> window_;
  MacSwitch* toggle_ = nullptr;
};

TEST_F(MacSwitchTest, TrackIsGreenWhenOnAndGreyWhenOffInBothAppearances) {
  EXPECT_EQ(toggle_->size(), QSize(38, 22));
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    uitest::setDark(window_.get(), dark);
    const VelAppearance appearance = dark ? VelAppearance::dark : VelAppearance::light;
    // Read after setDark, because the expected off colour is mixed from the background of the
    // current appearance.
    const QColor background = window_->palette().color(QPalette::Window);
    toggle_->setOn(true);
    // On: the knob rests at the right, the green track shows at the left.
    QImage image = uitest::grabOf(toggle_);
    // The grab needs no wait because setOn places the knob at once. Row 11 is the middle of the
    // 22-point height.
    EXPECT_TRUE(uitest::near(image.pixelColor(6, 11), Vel::Palette::green.resolve(appearance)));
    EXPECT_TRUE(uitest::near(image.pixelColor(28, 11), Qt::white, 6));
    toggle_->setOn(false);
    image = uitest::grabOf(toggle_);
    const QColor wash = dark ? QColor(Qt::white) : QColor(Qt::black);
    const double alpha = dark ? 0.16 : 0.09;
    // Each channel moves from the background towards the wash by alpha. In light, a channel of 236
    // would give 236 - 236 * 0.09 = 214.76, rounded to 215.
    const QColor off(int(std::lround(background.red() + (wash.red() - background.red()) * alpha)),
                     int(std::lround(background.green() + (wash.green() - background.green()) * alpha)),
                     int(std::lround(background.blue() + (wash.blue() - background.blue()) * alpha)));
    // The sample points mirror the on state across the 38-point width: 38 - 6 = 32 for the track,
    // 38 - 28 = 10 for the knob.
    EXPECT_TRUE(uitest::near(image.pixelColor(32, 11), off)) << image.pixelColor(32, 11).name().toStdString();
    EXPECT_TRUE(uitest::near(image.pixelColor(10, 11), Qt::white, 6));
    uitest::saveArtefact(image,
                         dark ? QStringLiteral("switch-off-dark") : QStringLiteral("switch-off-light"));
  }
}

TEST_F(MacSwitchTest, ClickTogglesAndSlidesTheKnob) {
  QSignalSpy clicked(toggle_, &QAbstractButton::clicked);
  QSignalSpy settled(toggle_, &MacSwitch::settled);
  QTest::mouseClick(toggle_, Qt::LeftButton, {}, QPoint(10, 11));
  EXPECT_TRUE(toggle_->isOn());
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_TRUE(clicked.at(0).at(0).toBool());
  // Checked before settled.wait runs the event loop, which lets the slide finish; after it the
  // knob must be at exactly 1.0.
  EXPECT_TRUE(toggle_->isAnimating());
  EXPECT_LT(toggle_->knobPosition(), 1.0);
  ASSERT_TRUE(settled.wait(2000));
  EXPECT_EQ(toggle_->knobPosition(), 1.0);
}

TEST_F(MacSwitchTest, SpaceTogglesAFocusedSwitchAndCodeSetsItWithoutSliding) {
  toggle_->setFocus();
  QTest::keyClick(toggle_, Qt::Key_Space);
  EXPECT_TRUE(toggle_->isOn());
  QTest::keyClick(toggle_, Qt::Key_Space);
  EXPECT_FALSE(toggle_->isOn());

  // Attached after the key presses, so the count of zero below speaks for setOn alone.
  QSignalSpy clicked(toggle_, &QAbstractButton::clicked);
  toggle_->setOn(true);
  EXPECT_FALSE(toggle_->isAnimating());
  EXPECT_EQ(toggle_->knobPosition(), 1.0);
  EXPECT_EQ(clicked.size(), 0);
}

TEST_F(MacSwitchTest, IsACheckBoxNamedByItsTitle) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle_);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Share This Computer"));
  EXPECT_FALSE(accessible->state().checked);
  ASSERT_NE(accessible->actionInterface(), nullptr);
  accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(toggle_->isOn());
  // state() is asked again, so this shows that the interface reports the new value.
  EXPECT_TRUE(accessible->state().checked);
}

}  // namespace
}  // namespace velmoria::ui
