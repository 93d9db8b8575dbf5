/*
 * Sends viewer input through the whole host path and checks what an X window receives. Viewer
 * events go through the translator, which turns them into Mac-style events, and then through the
 * poster, which types and clicks over XTest on a private Xvfb server. The translator remembers
 * what is held from one call to the next, so the order of the sends in a test matters. Delivery is
 * asynchronous: tests first wait for the last event they expect and then examine everything
 * received.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VelmoriaMirrorHost/Input/MirrorEventPoster.h"
#include "VelmoriaMirrorHost/Input/MirrorInputTranslator.h"
#include "VelmoriaPlatform/Dispatch/DispatchQueue.h"
#include "VelmoriaPlatform/Input/InputPoster.h"
#include "VelmoriaPlatform/Input/tests/support/InputTestWindow.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria {
namespace {

using testsupport::InputTestWindow;
using namespace std::chrono_literals;
using Event = InputTestWindow::Event;

constexpr int width = 640;
constexpr int height = 480;

// The road of the viewer's input on the host: translator, poster, XTest,
// and a window of our own that receives it.
class InputPostingTest : public testsupport::XvfbFixture {
 protected:
  // Opens the window before the input poster, so it is there to receive whatever a test posts
  // first. A server that does not start leaves window_, input_ and poster_ null.
  void SetUp() override {
    if (!startXvfb(width, height, "input tests")) return;
    window_ = std::make_unique<InputTestWindow>(xvfb_->display(), width, height);
    ASSERT_TRUE(window_->ready());
    platform::InputPoster::Options options;
    options.display = xvfb_->display();
    // A character missing from the keymap borrows a keycode. If the keycode were given back before
    // the window looked it up, the press would no longer resolve to that character.
    options.restoreDelay = 5s;  // long past the window's lookups
    input_ = platform::InputPoster::open(options);
    poster_ = MirrorEventPoster::make({input_, nullptr, [] { return true; }, jobs_});
  }

  // Positions are fractions of the screen, and the rectangle passed here scales them to pixels.
  // The time is handed in rather than read from a clock, so tests can place clicks fractions of a
  // second apart without sleeping.
  void send(const MirrorInputEvent& event, double time = 0) {
    poster_->post(translator_.translate(event, {0, 0, width, height}, time));
  }
  void tap(std::uint16_t code) {
    send(MirrorInputEvent::key(code, true));
    send(MirrorInputEvent::key(code, false));
  }

  // Syncs with the server before reading, so the list is current. It does not wait for a
  // particular event; that is what waitFor is for.
  std::vector<Event> received(std::uint8_t type) {
    window_->sync();
    return window_->eventsOfType(type);
  }
  // Lists presses in order of arrival, including modifiers the poster presses by itself to reach a
  // character.
  std::vector<std::uint32_t> typedKeysyms() {
    std::vector<std::uint32_t> keysyms;
    for (const Event& event : received(XCB_KEY_PRESS)) keysyms.push_back(event.keysym);
    return keysyms;
  }

  std::unique_ptr<InputTestWindow> window_;
  std::shared_ptr<platform::InputPoster> input_;
  std::shared_ptr<MirrorVolumeJobs> jobs_ =
      std::make_shared<MirrorVolumeJobs>(platform::DispatchQueue::create("test.volume"));
  std::shared_ptr<MirrorEventPoster> poster_;
  // One translator serves a whole test, because repeatEvent and releaseAll work from the keys and
  // buttons that earlier sends left down.
  MirrorInputTranslator translator_{{.interval = 0.5, .distance = 5.0}};
};

TEST_F(InputPostingTest, PointerLandsOnTheExpectedPixel) {
  // The pixels match the fractions times 639 and 479, rounded: 0.9 × 479 = 431.1 gives 431. The
  // far corner (1, 1) must land on the last pixel, not one beyond it.
  const struct {
    double nx, ny;
    int x, y;
  } cases[] = {{0.5, 0.25, 320, 120}, {1, 1, 639, 479}, {0.1, 0.9, 64, 431}, {0, 0, 0, 0}};
  for (const auto& c : cases) {
    // Without this, the motion of the previous case would satisfy the wait at once.
    window_->clear();
    send(MirrorInputEvent::pointer(c.nx, c.ny));
    ASSERT_TRUE(window_->waitFor([&] { return !window_->eventsOfType(XCB_MOTION_NOTIFY).empty(); }))
        << c.nx << "," << c.ny;
    const Event motion = window_->eventsOfType(XCB_MOTION_NOTIFY).back();
    EXPECT_NEAR(motion.x, c.x, 1) << c.nx << "," << c.ny;
    EXPECT_NEAR(motion.y, c.y, 1) << c.nx << "," << c.ny;
  }
}

TEST_F(InputPostingTest, ClicksDoubleClicksAndDrags) {
  send(MirrorInputEvent::button(MirrorMouseButton::left, true, 0.25, 0.5), 0);
  send(MirrorInputEvent::button(MirrorMouseButton::left, false, 0.25, 0.5), 0.05);
  // The second press comes 0.2 after the first at the same spot and is still held when the pointer
  // moves, so one sequence covers the double click and the drag.
  send(MirrorInputEvent::button(MirrorMouseButton::left, true, 0.25, 0.5), 0.2);
  send(MirrorInputEvent::pointer(0.5, 0.5), 0.3);  // a drag
  send(MirrorInputEvent::button(MirrorMouseButton::left, false, 0.5, 0.5), 0.4);
  send(MirrorInputEvent::button(MirrorMouseButton::right, true, 0.75, 0.25), 1);
  send(MirrorInputEvent::button(MirrorMouseButton::right, false, 0.75, 0.25), 1.1);

  // The third release is the last event sent, and events arrive in order, so everything before it
  // is there as well.
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_BUTTON_RELEASE).size() == 3; }));
  const auto presses = received(XCB_BUTTON_PRESS);
  const auto releases = received(XCB_BUTTON_RELEASE);
  ASSERT_EQ(presses.size(), 3u);
  // X numbers the left button 1 and the right button 3.
  EXPECT_EQ(presses[0].detail, 1);
  EXPECT_EQ(presses[1].detail, 1);
  EXPECT_EQ(presses[2].detail, 3);
  EXPECT_NEAR(presses[0].x, 160, 1);
  EXPECT_NEAR(presses[0].y, 240, 1);
  EXPECT_NEAR(releases[1].x, 320, 1) << "released where the drag ended";
  EXPECT_NEAR(presses[2].x, 479, 1);
  EXPECT_NEAR(presses[2].y, 120, 1);
  bool draggedWithButton = false;
  for (const Event& motion : received(XCB_MOTION_NOTIFY)) {
    // The drag runs from x = 160 to 320, so x > 300 picks motion near its end, and the mask shows
    // the left button still down. The later move to the right click has no button held.
    draggedWithButton |= motion.x > 300 && (motion.state & XCB_BUTTON_MASK_1) != 0;
  }
  EXPECT_TRUE(draggedWithButton);
}

TEST_F(InputPostingTest, ScrollingBecomesWheelClicksWithoutLosingSmallSteps) {
  // Puts the pointer inside the window, since wheel clicks go to whatever lies under it.
  send(MirrorInputEvent::pointer(0.5, 0.5));
  send(MirrorInputEvent::scroll(0, 0.0625, MirrorScrollPhase::began));  // 30 pixels up: 3 clicks
  // No single step reaches the 10 pixels of a click, but four add up to 10.24 and give exactly
  // one. Dropping the fractions between events would lose it.
  for (int index = 0; index < 4; ++index) {
    send(MirrorInputEvent::scroll(-0.004, 0, MirrorScrollPhase::changed));  // 2.56 pixels right each
  }
  send(MirrorInputEvent::scroll(0, -0.021, MirrorScrollPhase::momentum));  // 10 pixels down: 1 click
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_BUTTON_RELEASE).size() >= 5; }));
  std::vector<int> buttons;
  for (const Event& press : received(XCB_BUTTON_PRESS)) buttons.push_back(press.detail);
  // X reports the wheel as buttons: 4 is up, 5 is down, 7 is right. Comparing the whole list also
  // catches surplus clicks and a wrong order.
  EXPECT_EQ(buttons, (std::vector<int>{4, 4, 4, 7, 5}));
}

TEST_F(InputPostingTest, KeysArriveAsTheirKeysymsWithModifiers) {
  send(MirrorInputEvent::key(56, true));  // Shift
  tap(0);                                 // A
  send(MirrorInputEvent::key(56, false));
  const struct {
    std::uint16_t modifier;
    std::uint16_t mask;
  } modifiers[] = {{55, XCB_MOD_MASK_4}, {59, XCB_MOD_MASK_CONTROL}, {58, XCB_MOD_MASK_1}};
  for (const auto& m : modifiers) {
    send(MirrorInputEvent::key(m.modifier, true));
    tap(0);
    send(MirrorInputEvent::key(m.modifier, false));
  }
  tap(36);   // Return
  tap(123);  // Left
  tap(122);  // F1
  // Shift and its letter give 2 releases, the three modifiers with their letters 6, and the last
  // three taps 3: 11 in all.
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_RELEASE).size() >= 11; }));

  std::vector<Event> letters;
  for (const Event& press : received(XCB_KEY_PRESS)) {
    // Leaves out the presses of the modifiers themselves, so index 0 is the shifted letter and 1
    // to 3 follow the modifiers table.
    if (press.keysym == 'A' || press.keysym == 'a') letters.push_back(press);
  }
  ASSERT_EQ(letters.size(), 4u);
  EXPECT_EQ(letters[0].keysym, static_cast<std::uint32_t>('A'));
  EXPECT_NE(letters[0].state & XCB_MOD_MASK_SHIFT, 0);
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(letters[index + 1].keysym, static_cast<std::uint32_t>('a'));
    // The low eight bits are the modifiers; higher bits carry mouse buttons and the keyboard
    // group. Asking for equality also proves that the previous modifier was let go.
    EXPECT_EQ(letters[index + 1].state & 0xff, modifiers[index].mask) << modifiers[index].modifier;
  }
  const auto keysyms = typedKeysyms();
  const std::vector<std::uint32_t> tail(keysyms.end() - 3, keysyms.end());
  // The keysyms of Return, Left and F1, in the order they were tapped.
  EXPECT_EQ(tail, (std::vector<std::uint32_t>{0xff0d, 0xff51, 0xffbe}));
  EXPECT_EQ(received(XCB_KEY_RELEASE).size(), received(XCB_KEY_PRESS).size()) << "every key let go";
}

TEST_F(InputPostingTest, TextOutsideTheKeymapIsTypedCharacterByCharacter) {
  // é, ü and 中 are not in the server's keymap.
  send(MirrorInputEvent::text("Hi \xC3\xA9\xC3\xBC\xE4\xB8\xAD!"));
  // Latin-1 characters have their code point as keysym, so é is 0xe9. Others add 0x1000000 to it:
  // 中 is U+4E2D, hence 0x1004e2d.
  const std::vector<std::uint32_t> expected{'H', 'i', ' ', 0xe9, 0xfc, 0x1004e2d, '!'};
  ASSERT_TRUE(
      window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_PRESS).size() >= expected.size(); }));
  std::vector<std::uint32_t> typed;
  for (const std::uint32_t keysym : typedKeysyms()) {
    if (keysym != 0xffe1) typed.push_back(keysym);  // Shift, pressed for H and !
  }
  EXPECT_EQ(typed, expected);
}

TEST_F(InputPostingTest, AHeldKeyIsRepeatedOnlyByTheHost) {
  send(MirrorInputEvent::key(0, true));
  ASSERT_TRUE(window_->waitFor([&] { return !window_->eventsOfType(XCB_KEY_PRESS).empty(); }));
  // Held past the server's repeat delay: the server does not repeat it.
  EXPECT_TRUE(window_->staysAt(window_->events().size(), 1100ms)) << "the server repeats it";
  ASSERT_EQ(received(XCB_KEY_PRESS).size(), 1u);

  // The repeat is asked for while the key is down; the result is dereferenced unchecked, so a key
  // must be held here.
  poster_->post({*translator_.repeatEvent()});  // the session's repeat timer
  EXPECT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_PRESS).size() == 2; }));
  send(MirrorInputEvent::key(0, false));
  // A key that is already down cannot go down again, so the repeat brings a release and a new
  // press. With the final release that makes two of each.
  EXPECT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_RELEASE).size() == 2; }));
  EXPECT_EQ(received(XCB_KEY_PRESS).size(), 2u);
  EXPECT_EQ(received(XCB_KEY_PRESS).back().keysym, static_cast<std::uint32_t>('a'));
}

TEST_F(InputPostingTest, VolumeKeysAreNeverPostedAsKeys) {
  for (const std::uint16_t code : {72, 73, 74}) tap(code);
  // An ordinary key marks the end: once its release arrives, events from the volume keys before it
  // would have arrived too.
  tap(0);
  ASSERT_TRUE(window_->waitFor([&] { return !window_->eventsOfType(XCB_KEY_RELEASE).empty(); }));
  EXPECT_EQ(typedKeysyms(), std::vector<std::uint32_t>{'a'});
}

TEST_F(InputPostingTest, LosingControlReleasesWhatIsHeld) {
  send(MirrorInputEvent::key(56, true));
  send(MirrorInputEvent::key(0, true));
  send(MirrorInputEvent::button(MirrorMouseButton::left, true, 0.5, 0.5));
  // The translator builds the releases from what it remembers as held. They go straight to the
  // poster because no viewer event stands behind them.
  poster_->post(translator_.releaseAll());
  ASSERT_TRUE(window_->waitFor([&] {
    return window_->eventsOfType(XCB_KEY_RELEASE).size() == 2 &&
           window_->eventsOfType(XCB_BUTTON_RELEASE).size() == 1;
  }));
  // A new tap shows the state left behind: with Shift still down it would arrive as 'A'.
  tap(0);
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_RELEASE).size() == 3; }));
  const auto keysyms = typedKeysyms();
  EXPECT_EQ(keysyms.back(), static_cast<std::uint32_t>('a')) << "Shift is up again";
}

}  // namespace
}  // namespace velmoria
