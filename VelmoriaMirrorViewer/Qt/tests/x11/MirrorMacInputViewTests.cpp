// The input view on a private X server: what its display controller
// receives for clicks, drags, scrolls and keys (Qt's test events, events
// carrying the X server's own key codes, and real typing through xdotool),
// the wheel end driven by hand, and the release of everything held when the
// window loses the keyboard.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirrorViewer/Qt/MirrorMacInputView.h"
#include "VelmoriaMirrorViewer/Qt/tests/x11/support/RecordingInputTarget.h"
#include "VelmoriaUI/tests/x11/support/XvfbApplication.h"

namespace velmoria {
namespace {

using viewertest::RecordingInputTarget;
using Log = std::vector<std::string>;

// X key codes (kernel codes + 8) and modifier state bits of the X server.
namespace xkey {
constexpr quint32 a = 38, q = 24, tab = 23, capsLock = 66;
constexpr quint32 shiftL = 50, shiftR = 62, controlL = 37, controlR = 105, altL = 64, altR = 108,
                  superL = 133, superR = 134;
constexpr quint32 shiftMask = 0x1, lockMask = 0x2, controlMask = 0x4, mod1Mask = 0x8, mod4Mask = 0x40;
}  // namespace xkey

// A pointer move over `widget` with `buttons` held, as Qt delivers it.
void move(QWidget* widget, QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent event(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// The wheel end's timers, fired by hand.
struct ManualWheelTimers {
  struct Pending {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::vector<Pending> pending;
  MirrorMacInputView::WheelEndTimer timer() {
    return [this](std::chrono::milliseconds delay, std::function<void()> task) {
      pending.push_back({delay, std::move(task)});
    };
  }
  void fireAll() {
    auto due = std::move(pending);
    pending.clear();
    for (auto& item : due) item.task();
  }
};

class MirrorMacInputViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORIA_REQUIRE_X();
    view_ = MirrorMacInputView::create();
    target_ = std::make_shared<RecordingInputTarget>();
    view_->setTarget(target_);
    view_->setWheelEndTimer(timers_.timer());
    view_->resize(640, 480);
    // 1280 x 720 in 640 x 480: 640 x 360, 60 points of black above and below.
    view_->setContentSize({1280, 720});
    view_->setRole(MirrorDisplayRole::control);
    // The real pointer stays off the view: its moves would arrive whenever
    // the server sends them. Moves are sent to the view as events instead.
    QCursor::setPos(1279, 799);
    showAndActivate(view_.get());
    ASSERT_TRUE(view_->hasFocus());
    target_->log.clear();
  }

  static void showAndActivate(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    uitest::syncWithServer();
  }

  // A key event as the X server delivers it: its key code and the modifier
  // state before it.
  void key(QEvent::Type type, quint32 x11Code, quint32 state = 0, bool autoRepeat = false) {
    QKeyEvent event(type, 0, Qt::NoModifier, x11Code, 0, state, QString(), autoRepeat);
    QApplication::sendEvent(view_.get(), &event);
  }
  void press(quint32 x11Code, quint32 state = 0, bool autoRepeat = false) {
    key(QEvent::KeyPress, x11Code, state, autoRepeat);
  }
  void release(quint32 x11Code, quint32 state = 0, bool autoRepeat = false) {
    key(QEvent::KeyRelease, x11Code, state, autoRepeat);
  }

  void wheel(QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
    const QPointF at(320, 240);
    QWheelEvent event(at, view_->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(view_.get(), &event);
  }

  // Runs `command` on the test's X server (DISPLAY is set for the program).
  static void run(const QString& program, const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute(program, arguments), 0) << program.toStdString();
  }

  bool logContains(const std::string& line) const {
    return std::find(target_->log.begin(), target_->log.end(), line) != target_->log.end();
  }

  std::shared_ptr<MirrorMacInputView> view_;
  std::shared_ptr<RecordingInputTarget> target_;
  ManualWheelTimers timers_;
};

TEST_F(MirrorMacInputViewTest, ClicksAndDragsArriveAsFractionsOfThePicture) {
  struct Case {
    const char* what;
    std::function<void(QWidget*)> act;
    Log expected;
  };
  const Case cases[] = {
      {"a left click",
       [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(160, 150)); },
       {"left down 0.25 0.25", "left up 0.25 0.25", "releaseLatch"}},
      {"a right click",
       [](QWidget* w) { QTest::mouseClick(w, Qt::RightButton, {}, QPoint(480, 330)); },
       {"right down 0.75 0.75", "right up 0.75 0.75", "releaseLatch"}},
      {"a drag",
       [](QWidget* w) {
         QTest::mousePress(w, Qt::LeftButton, {}, QPoint(160, 150));
         move(w, QPoint(480, 330), Qt::LeftButton);
         QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(480, 330));
       },
       {"left down 0.25 0.25", "pointer 0.75 0.75", "left up 0.75 0.75", "releaseLatch"}},
      {"in the black bands and beyond: clamped",
       [](QWidget* w) {
         QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(320, 10));
         QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(639, 470));
       },
       {"left down 0.5 0", "left up 0.5 0", "releaseLatch", "left down 0.9984 1", "left up 0.9984 1",
        "releaseLatch"}},
      {"a pointer move",
       [](QWidget* w) {
         QMouseEvent move(QEvent::MouseMove, QPointF(320, 150), w->mapToGlobal(QPointF(320, 150)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
         QApplication::sendEvent(w, &move);
       },
       {"pointer 0.5 0.25"}},
      {"the middle button is not forwarded",
       [](QWidget* w) { QTest::mouseClick(w, Qt::MiddleButton, {}, QPoint(320, 240)); },
       {}},
  };
  for (const Case& c : cases) {
    target_->log.clear();
    c.act(view_.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(target_->log, c.expected) << c.what;
    EXPECT_TRUE(view_->buttons().empty()) << c.what;
  }
}

TEST_F(MirrorMacInputViewTest, ButtonsPressOnceAndReleaseOnlyWhatWasPressed) {
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(320, 240));
  // A second press of the same button sends nothing.
  QMouseEvent again(QEvent::MouseButtonPress, QPointF(160, 150), view_->mapToGlobal(QPointF(160, 150)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_.get(), &again);
  // A release of a button never pressed here sends nothing, not even the
  // latch's release.
  QMouseEvent stray(QEvent::MouseButtonRelease, QPointF(160, 150), view_->mapToGlobal(QPointF(160, 150)),
                    Qt::RightButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_.get(), &stray);
  EXPECT_EQ(target_->log, (Log{"left down 0.5 0.5"}));

  // The controller releases input: at the last point.
  view_->releaseButtons();
  EXPECT_EQ(target_->log, (Log{"left down 0.5 0.5", "left up 0.5 0.5"}));
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(320, 240));
  EXPECT_EQ(target_->log.size(), 2u) << "released already";
}

TEST_F(MirrorMacInputViewTest, NothingIsSentInTheViewRoleOrWhenTheControllerLostControl) {
  view_->setRole(MirrorDisplayRole::view);
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, QPoint(320, 240));
  move(view_.get(), QPoint(100, 100));
  wheel({}, {0, 120}, Qt::NoScrollPhase);
  press(xkey::a);
  release(xkey::a);
  EXPECT_TRUE(target_->log.empty());

  // The view still in control, the controller no longer: the view keeps its
  // bookkeeping, nothing is sent.
  view_->setRole(MirrorDisplayRole::control);
  target_->control = false;
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(160, 150));
  EXPECT_EQ(view_->buttons().size(), 1u);
  EXPECT_DOUBLE_EQ(view_->lastPoint().x(), 0.25);
  press(xkey::a);
  EXPECT_TRUE(target_->log.empty());
  EXPECT_TRUE(target_->held.codes.empty());
}

TEST_F(MirrorMacInputViewTest, WheelsAndTrackpadsScrollByFractionsWithTheirPhases) {
  // The whole view is the picture: 640 x 480.
  view_->setContentSize({0, 0});
  // A wheel line is 10 points: 10 / 480; a trackpad's 6 pixels: 6 / 480.
  wheel({}, {0, 120}, Qt::NoScrollPhase);
  wheel({}, {0, -240}, Qt::NoScrollPhase);
  wheel({}, {120, 0}, Qt::NoScrollPhase);
  EXPECT_EQ(target_->log,
            (Log{"scroll 0 0.02083 began", "scroll 0 -0.04167 changed", "scroll 0.01562 0 changed"}));
  // Only the last step's timer ends the gesture, 0.2 s after it.
  ASSERT_EQ(timers_.pending.size(), 3u);
  EXPECT_EQ(timers_.pending.back().delay, std::chrono::milliseconds(200));
  timers_.fireAll();
  EXPECT_EQ(target_->log.back(), "scroll 0 0 ended");
  EXPECT_EQ(target_->log.size(), 4u);
  EXPECT_FALSE(view_->scrolling());

  target_->log.clear();
  wheel({0, 6}, {0, 12}, Qt::ScrollBegin);
  wheel({0, 6}, {0, 12}, Qt::ScrollUpdate);
  wheel({}, {}, Qt::ScrollEnd);
  wheel({0, 3}, {0, 6}, Qt::ScrollMomentum);
  wheel({0, 1}, {0, 2}, Qt::ScrollMomentum);
  wheel({}, {}, Qt::ScrollEnd);
  wheel({}, {}, Qt::ScrollEnd);
  EXPECT_EQ(target_->log, (Log{"scroll 0 0.0125 began", "scroll 0 0.0125 changed", "scroll 0 0 ended",
                               "scroll 0 0.00625 momentumBegan", "scroll 0 0.002083 momentum",
                               "scroll 0 0 momentumEnded"}));
  EXPECT_TRUE(timers_.pending.empty()) << "phased scrolling has no wheel end";
}

TEST_F(MirrorMacInputViewTest, AReleaseOfInputVoidsThePendingWheelEnd) {
  wheel({}, {0, 120}, Qt::NoScrollPhase);
  view_->endScrolling();
  view_->advanceWheelGeneration();
  target_->log.clear();
  timers_.fireAll();
  EXPECT_TRUE(target_->log.empty());
}

TEST_F(MirrorMacInputViewTest, KeysCarryTheirSideAndCapsLockFollowsTheLocalState) {
  struct Stroke {
    QEvent::Type type;
    quint32 code;
    quint32 state;
    bool autoRepeat = false;
  };
  const auto P = QEvent::KeyPress, R = QEvent::KeyRelease;
  using namespace xkey;
  struct Case {
    const char* what;
    std::vector<Stroke> strokes;
    Log expected;
  };
  const Case cases[] = {
      {"a plain key", {{P, a, 0}, {R, a, 0}}, {"key 0 down", "key 0 up"}},
      {"left shift",
       {{P, shiftL, 0}, {P, a, shiftMask}, {R, a, shiftMask}, {R, shiftL, shiftMask}},
       {"key 56 down", "key 0 down", "key 0 up", "key 56 up"}},
      {"right shift", {{P, shiftR, 0}, {R, shiftR, shiftMask}}, {"key 60 down", "key 60 up"}},
      {"left and right control",
       {{P, controlL, 0}, {P, controlR, controlMask}, {R, controlL, controlMask}, {R, controlR, controlMask}},
       {"key 59 down", "key 62 down", "key 59 up", "key 62 up"}},
      {"alt is option",
       {{P, altL, 0}, {R, altL, mod1Mask}, {P, altR, 0}, {R, altR, mod1Mask}},
       {"key 58 down", "key 58 up", "key 61 down", "key 61 up"}},
      {"super is command",
       {{P, superL, 0}, {R, superL, mod4Mask}, {P, superR, 0}, {R, superR, mod4Mask}},
       {"key 55 down", "key 55 up", "key 54 down", "key 54 up"}},
      {"tab goes to the host", {{P, tab, 0}, {R, tab, 0}}, {"key 48 down", "key 48 up"}},
      {"auto-repeat pairs are dropped",
       {{P, a, 0}, {R, a, 0, true}, {P, a, 0, true}, {R, a, 0, true}, {P, a, 0, true}, {R, a, 0}},
       {"key 0 down", "key 0 up"}},
      {"caps lock on, then off",
       {{P, capsLock, 0}, {R, capsLock, lockMask}, {P, capsLock, lockMask}, {R, capsLock, lockMask}},
       {"key 57 down", "key 57 up", "key 57 down", "key 57 up"}},
      {"caps lock turned on elsewhere: before the next key",
       {{P, a, lockMask}, {R, a, lockMask}},
       {"key 57 down", "key 57 up", "key 0 down", "key 0 up"}},
  };
  for (const Case& c : cases) {
    target_->log.clear();
    target_->capsLock = false;
    for (const Stroke& stroke : c.strokes) key(stroke.type, stroke.code, stroke.state, stroke.autoRepeat);
    EXPECT_EQ(target_->log, c.expected) << c.what;
    EXPECT_TRUE(target_->held.codes.empty()) << c.what;
    EXPECT_TRUE(view_->hasFocus()) << c.what;
  }
  // The caps-lock state sent last is the controller's to keep.
  press(capsLock, 0);
  EXPECT_TRUE(target_->capsLock);
}

TEST_F(MirrorMacInputViewTest, LosingTheKeyboardReleasesButtonsAndKeysButNotTheScroll) {
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(160, 150));
  press(xkey::shiftL);
  press(xkey::a, xkey::shiftMask);
  wheel({}, {0, 120}, Qt::NoScrollPhase);
  target_->log.clear();

  QWidget other;
  other.resize(200, 100);
  showAndActivate(&other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->isActiveWindow(); }));
  EXPECT_EQ(target_->log, (Log{"left up 0.25 0.25", "key 0 up", "key 56 up", "releaseLatch"}));
  EXPECT_TRUE(view_->scrolling());

  // Keys of another window never reach the view.
  target_->log.clear();
  QTest::keyClick(&other, Qt::Key_A);
  EXPECT_TRUE(target_->log.empty());

  // Back, the left-over releases of the local keys send nothing.
  showAndActivate(view_.get());
  view_->setFocus();
  release(xkey::a, xkey::shiftMask);
  release(xkey::shiftL, xkey::shiftMask);
  EXPECT_TRUE(target_->log.empty());
}

TEST_F(MirrorMacInputViewTest, TypingGoesToTheHostAndNotToTheWindowsShortcutsWhileInControl) {
  int quits = 0;
  QAction quit(QStringLiteral("Quit"));
  quit.setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  QObject::connect(&quit, &QAction::triggered, [&] { ++quits; });
  view_->addAction(&quit);

  // Real typing on the X server: xdotool presses the keys through XTest.
  const QStringList controlQ = {QStringLiteral("keydown"), QStringLiteral("ctrl"),  QStringLiteral("keydown"),
                                QStringLiteral("q"),       QStringLiteral("keyup"), QStringLiteral("q"),
                                QStringLiteral("keyup"),   QStringLiteral("ctrl")};
  run(QStringLiteral("xdotool"), controlQ);
  ASSERT_TRUE(QTest::qWaitFor([&] { return logContains("key 59 up"); }));
  EXPECT_EQ(target_->log, (Log{"key 59 down", "key 12 down", "key 12 up", "key 59 up"}));
  EXPECT_EQ(quits, 0);

  // Watching only: the shortcut is the window's again.
  view_->setRole(MirrorDisplayRole::view);
  target_->log.clear();
  run(QStringLiteral("xdotool"), controlQ);
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }));
  EXPECT_TRUE(target_->log.empty());
}

TEST_F(MirrorMacInputViewTest, ARealDoubleClickIsTwoClicks) {
  const QPoint at = view_->mapToGlobal(QPoint(160, 150));
  run(QStringLiteral("xdotool"),
      {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
       QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("40"),
       QStringLiteral("1")});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::count(target_->log.begin(), target_->log.end(), "releaseLatch") == 2; }));
  // The move to the spot, then two clicks.
  EXPECT_EQ(target_->log, (Log{"pointer 0.25 0.25", "left down 0.25 0.25", "left up 0.25 0.25",
                               "releaseLatch", "left down 0.25 0.25", "left up 0.25 0.25", "releaseLatch"}));
}

TEST_F(MirrorMacInputViewTest, AKeyHeldDownIsOnePressAndOneReleaseWhateverTheServerRepeats) {
  // The server repeats a held key as release-press pairs, which Qt marks as
  // repeats when it finds both together. On a loaded machine a pair can
  // arrive split, and Qt then hands over a plain release and press: those
  // are what the view must pass on, and only those.
  struct KeyWatch : QObject {
    int repeats = 0;
    Log plain;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
      if (static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        repeats += event->type() == QEvent::KeyPress;
      } else {
        plain.push_back(event->type() == QEvent::KeyPress ? "key 0 down" : "key 0 up");
      }
      return false;
    }
  } watch;
  view_->installEventFilter(&watch);

  run(QStringLiteral("xset"),
      {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("150"), QStringLiteral("40")});
  run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("a")});
  // Wait for the server's own repeats to arrive.
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.repeats >= 2; }, 5000));
  run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("a")});
  // Released for good: as many releases as presses, the last one a release.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto ups = std::count(watch.plain.begin(), watch.plain.end(), "key 0 up");
    return !watch.plain.empty() && watch.plain.back() == "key 0 up" &&
           ups == static_cast<std::ptrdiff_t>(watch.plain.size()) - ups &&
           target_->log.size() >= watch.plain.size();
  }));
  EXPECT_EQ(target_->log, watch.plain);
  EXPECT_EQ(watch.plain.front(), "key 0 down");
}

}  // namespace
}  // namespace velmoria
