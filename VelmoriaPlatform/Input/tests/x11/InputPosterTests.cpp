/*
 * Runs an InputPoster against an Xvfb server and judges it from outside, through the events and
 * keymap that a second client sees. InputTestWindow is that client: it holds the focus, records
 * what arrives, and lends its connection for reading or changing the XTest keyboard's repeat bits.
 * Posting and receiving happen on different connections, so tests wait for events before they read
 * them, and use sync or staysAt where an extra event would matter. Server state that a test needs
 * as its starting point is set or checked before open(), because opening the poster already
 * changes the repeat bits.
 */
#include <gtest/gtest.h>

#include "VelmoriaPlatform/Input/InputError.h"
#include "VelmoriaPlatform/Input/InputPoster.h"
#include "VelmoriaPlatform/Input/XTestKeyboard.h"
#include "VelmoriaPlatform/Input/XkbHeader.h"
#include "VelmoriaPlatform/Input/tests/support/InputTestWindow.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

#include <xcb/xcb_keysyms.h>

#include <array>
#include <memory>
#include <string>

namespace velmoria::platform {
namespace {

using testsupport::InputTestWindow;
using namespace std::chrono_literals;

constexpr std::uint16_t macA = 0;
constexpr std::uint16_t macShift = 56;
constexpr std::uint16_t macCapsLock = 57;
constexpr std::uint16_t macF17 = 64;

class InputPosterTest : public testsupport::XvfbFixture {
 protected:
  // When no server starts, this returns early and window_ stays null.
  void SetUp() override {
    if (!startXvfb(640, 480, "input tests")) return;
    window_ = std::make_unique<InputTestWindow>(xvfb_->display(), 640, 480);
    ASSERT_TRUE(window_->ready());
  }

  // Turns an InputError into a test failure and a null pointer, which is why callers assert the
  // result before using it. The lent keycode test passes a much shorter restoreDelay, so that the
  // give-back falls well within waitFor's five seconds.
  std::shared_ptr<InputPoster> open(std::chrono::milliseconds restoreDelay = 5s) {
    InputPoster::Options options;
    options.display = xvfb_->display();
    options.restoreDelay = restoreDelay;
    try {
      return InputPoster::open(options);
    } catch (const InputError& error) {
      ADD_FAILURE() << error.what();
      return nullptr;
    }
  }

  // A second client of the display, as the desktop's keyboard settings are.
  std::uint16_t deviceNamed(const std::string& name) {
    xcb_connection_t* c = window_->connection();
    // XKB has to be set up on this connection before findDevice can ask about devices.
    EXPECT_TRUE(XTestKeyboard::useXkb(c));
    const auto device = XTestKeyboard::findDevice(c, name);
    EXPECT_TRUE(device) << name;
    return device.value_or(0);
  }

  // Gives all 32 bytes the same value, so 0xff turns repeat on for each keycode. The checked
  // request waits for the server's answer, so the new bits are in force on return. An error is
  // only freed; callers confirm the result by reading the bits back.
  void setPerKeyRepeat(std::uint16_t device, std::uint8_t bits) {
    std::array<std::uint8_t, 32> perKey{};
    perKey.fill(bits);
    xcb_connection_t* c = window_->connection();
    std::free(
        xcb_request_check(c, xcb_xkb_set_controls_checked(c, device, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          XCB_XKB_CONTROL_PER_KEY_REPEAT, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, perKey.data())));
  }

  // Holds a key for about a second, long past the server's repeat delay:
  // whether anything came after its press before it was let go.
  bool repeatsWhileHeld(InputPoster& poster, std::uint16_t macCode) {
    // Cleared first, so that the wait below sees this press and not an earlier one.
    window_->clear();
    EXPECT_TRUE(poster.key(macCode, true));
    EXPECT_TRUE(window_->waitFor([&] { return !window_->eventsOfType(XCB_KEY_PRESS).empty(); }));
    // The count is taken once the press is in and before the release is posted, so one further
    // event of any recorded type counts as a repeat.
    const bool repeated = !window_->staysAt(window_->events().size(), 1100ms);
    EXPECT_TRUE(poster.key(macCode, false));
    window_->waitFor([&] { return !window_->eventsOfType(XCB_KEY_RELEASE).empty(); });
    return repeated;
  }

  // Keysyms are those recorded as each press was read, so later keymap changes do not alter them.
  std::vector<std::uint32_t> typedKeysyms() const {
    std::vector<std::uint32_t> keysyms;
    for (const auto& event : window_->eventsOfType(XCB_KEY_PRESS)) keysyms.push_back(event.keysym);
    return keysyms;
  }

  std::unique_ptr<InputTestWindow> window_;
};

TEST_F(InputPosterTest, HeldKeyIsNotRepeatedByTheServerAndOtherKeyboardsKeepTheirRepeat) {
  const std::uint16_t xtest = deviceNamed(XTestKeyboard::deviceName);
  const std::uint16_t ownKeyboard = deviceNamed("Xvfb keyboard");
  // Has to come before open(), which clears these bits; otherwise the checks below could pass on a
  // server that never repeated.
  ASSERT_TRUE(XTestKeyboard::repeats(window_->connection(), xtest))
      << "the server repeats XTest keys at first";

  auto poster = open();
  ASSERT_TRUE(poster);
  EXPECT_FALSE(poster->serverRepeatsXTestKeys());
  EXPECT_FALSE(repeatsWhileHeld(*poster, macA));
  EXPECT_TRUE(XTestKeyboard::repeats(window_->connection(), ownKeyboard));
  EXPECT_TRUE(poster->keyRepeat().enabled) << "the user's repeat setting is untouched";
}

TEST_F(InputPosterTest, RepeatBroughtBackByAnotherClientIsSwitchedOffAtTheNextKeyPress) {
  auto poster = open();
  ASSERT_TRUE(poster);
  const std::uint16_t xtest = deviceNamed(XTestKeyboard::deviceName);
  // Undoes what open() did, as a settings program could, while the poster is running.
  setPerKeyRepeat(xtest, 0xff);
  ASSERT_TRUE(XTestKeyboard::repeats(window_->connection(), xtest));

  EXPECT_FALSE(repeatsWhileHeld(*poster, macA));
  // The press itself must have cleared the bits again; nothing else in the test does.
  EXPECT_FALSE(XTestKeyboard::repeats(window_->connection(), xtest));
}

TEST_F(InputPosterTest, KeyRepeatSettingsComeFromXkb) {
  xcb_connection_t* c = window_->connection();
  ASSERT_TRUE(XTestKeyboard::useXkb(c));
  // The request needs a per-key array, but the server ignores it because only the RepeatKeys
  // control is named as changed.
  const std::array<std::uint8_t, 32> unused{};
  std::free(
      xcb_request_check(c, xcb_xkb_set_controls_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, XCB_XKB_BOOL_CTRL_REPEAT_KEYS, 420, 25, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, unused.data())));
  auto poster = open();
  ASSERT_TRUE(poster);
  const KeyRepeatSettings settings = poster->keyRepeat();
  EXPECT_EQ(settings.delay, 420ms);
  EXPECT_EQ(settings.interval, 25ms);
}

TEST_F(InputPosterTest, LentKeycodesAreGivenBackOnceIdleButNotWhileHeld) {
  auto poster = open(100ms);
  ASSERT_TRUE(poster);
  // F17 is not in the server's keymap: it is typed on a lent keycode.
  ASSERT_TRUE(poster->key(macF17, true));
  // Given as UTF-8 bytes; U+00E9 is C3 A9.
  poster->text("\xC3\xA9");  // é, also missing
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_PRESS).size() == 2; }));
  const auto pressed = window_->eventsOfType(XCB_KEY_PRESS);
  EXPECT_EQ(pressed[0].keysym, 0xffceu);  // F17, still held
  // é's keycode may be given back before this test reads it, so its keysym
  // is not checked here (the host's text test does); that the keycode ends
  // up with no keysym shows it was a lent one.

  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(window_->connection());
  // The symbol table caches the keymap it has read, so each lookup builds a new one; with a single
  // table the wait below would go on seeing the old keysym. The last table is freed after the
  // final wait.
  const auto keysymOf = [&](xcb_keycode_t code) {
    xcb_key_symbols_free(symbols);
    symbols = xcb_key_symbols_alloc(window_->connection());
    return xcb_key_symbols_get_keysym(symbols, code, 0);
  };
  const xcb_keycode_t f17 = pressed[0].detail;
  const xcb_keycode_t eacute = pressed[1].detail;
  // Waiting for this first shows that the idle delay has run out, so the next check proves F17 was
  // spared because it is held, not because it was too early.
  EXPECT_TRUE(window_->waitFor([&] { return keysymOf(eacute) == 0; })) << "é's keycode is given back";
  EXPECT_EQ(keysymOf(f17), 0xffceu) << "a held key keeps its keycode";

  ASSERT_TRUE(poster->key(macF17, false));
  EXPECT_TRUE(window_->waitFor([&] { return keysymOf(f17) == 0; }));
  xcb_key_symbols_free(symbols);
  window_->sync();
  // The release must carry the keycode of the press, even though that keycode has since lost its
  // keysym.
  EXPECT_EQ(window_->eventsOfType(XCB_KEY_RELEASE).back().detail, f17);
}

TEST_F(InputPosterTest, TextIsTypedAsWrittenUnderCapsLockAndHeldShift) {
  auto poster = open();
  ASSERT_TRUE(poster);
  // A press and release together leave the lock on for both texts that follow; Shift is then held
  // only around the second.
  ASSERT_TRUE(poster->key(macCapsLock, true));
  ASSERT_TRUE(poster->key(macCapsLock, false));
  poster->text("aB1!");
  ASSERT_TRUE(poster->key(macShift, true));
  poster->text("aB1!");
  ASSERT_TRUE(poster->key(macShift, false));

  // Leave out Caps Lock and Shift.
  const auto typed = [&] {
    // Presses of the modifiers themselves arrive as events too, and how many there are is not what
    // this test is about.
    std::vector<std::uint32_t> letters;
    for (const std::uint32_t keysym : typedKeysyms()) {
      if (keysym != 0xffe5 && keysym != 0xffe1) letters.push_back(keysym);
    }
    return letters;
  };
  ASSERT_TRUE(window_->waitFor([&] { return typed().size() >= 8; }));
  const std::vector<std::uint32_t> expected{'a', 'B', '1', '!', 'a', 'B', '1', '!'};
  EXPECT_EQ(typed(), expected);
}

TEST_F(InputPosterTest, SmallScrollDistancesAddUpToWheelClicks) {
  auto poster = open();
  ASSERT_TRUE(poster);
  poster->moveTo(100, 100);
  // The sums run 4, 8, 12, 6, 10 with ten pixels to a click, so the third and fifth calls each
  // click once.
  for (int index = 0; index < 5; ++index) poster->scroll(0, 4, false);  // 20 pixels up: two clicks
  poster->scroll(-9, 0, true);   // a new gesture drops the carried part: nothing yet
  poster->scroll(-1, 0, false);  // 10 pixels right: one click
  // Waits for releases because each follows its press: three releases mean that all three presses
  // are recorded. The sync after it brings in any surplus click, which the exact comparison would
  // then show.
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_BUTTON_RELEASE).size() >= 3; }));
  window_->sync();
  std::vector<int> buttons;
  for (const auto& event : window_->eventsOfType(XCB_BUTTON_PRESS)) buttons.push_back(event.detail);
  // Button 4 is wheel up and button 7 is wheel right.
  EXPECT_EQ(buttons, (std::vector<int>{4, 4, 7}));
}

TEST_F(InputPosterTest, ShutdownPutsBackWhatThePosterChanged) {
  const std::uint16_t xtest = deviceNamed(XTestKeyboard::deviceName);
  xcb_connection_t* c = window_->connection();
  // A repeat setting of the user's own, to be found again afterwards.
  XTestKeyboard::PerKeyRepeat before{};
  // A mixed pattern, so that neither clearing the bits nor setting them all can pass for putting
  // them back.
  before.fill(0x5a);
  ASSERT_TRUE(XTestKeyboard::setPerKeyRepeat(c, xtest, before));

  auto poster = open();
  ASSERT_TRUE(poster);
  EXPECT_EQ(XTestKeyboard::perKeyRepeat(c, xtest), XTestKeyboard::PerKeyRepeat{});
  ASSERT_TRUE(poster->key(macA, true));
  ASSERT_TRUE(poster->key(macF17, true));  // on a lent keycode
  ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_PRESS).size() == 2; }));
  // F17 was pressed second, so index 1 holds its lent keycode.
  const xcb_keycode_t lent = window_->eventsOfType(XCB_KEY_PRESS)[1].detail;

  poster->shutdown();
  EXPECT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_RELEASE).size() == 2; }))
      << "held keys are let go";
  EXPECT_EQ(XTestKeyboard::perKeyRepeat(c, xtest), before);
  // Allocated only after the shutdown, so it reads the keymap as the poster left it.
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
  EXPECT_EQ(xcb_key_symbols_get_keysym(symbols, lent, 0), 0u) << "the lent keycode is given back";
  xcb_key_symbols_free(symbols);

  // Nothing more is posted, and a second shutdown (the destructor's) does nothing.
  EXPECT_FALSE(poster->key(macA, true));
  poster->text("a");
  poster->moveTo(10, 10);
  poster->shutdown();
  EXPECT_TRUE(window_->staysAt(window_->events().size(), 100ms)) << "posted after the shutdown";
  EXPECT_EQ(window_->eventsOfType(XCB_KEY_PRESS).size(), 2u);
  // The moveTo after the shutdown would have shown up here as a motion event.
  EXPECT_TRUE(window_->eventsOfType(XCB_MOTION_NOTIFY).empty());
}

// Uses no fixture, since it needs a display number where no server answers.
TEST(InputPosterOpen, ThrowsWhenTheDisplayCannotBeOpened) {
  InputPoster::Options options;
  options.display = ":9999";
  try {
    InputPoster::open(options);
    ADD_FAILURE() << "opened";
  } catch (const InputError& error) {
    EXPECT_EQ(error.kind(), InputError::Kind::noDisplay);
    // The message has to name the display that was tried.
    EXPECT_NE(std::string(error.what()).find(":9999"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmoria::platform
