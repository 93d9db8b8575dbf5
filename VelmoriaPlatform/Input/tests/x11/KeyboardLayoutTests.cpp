#include <gtest/gtest.h>

#include <xcb/xcb_keysyms.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VelmoriaPlatform/Input/InputError.h"
#include "VelmoriaPlatform/Input/InputPoster.h"
#include "VelmoriaPlatform/Input/XkbHeader.h"
#include "VelmoriaPlatform/Input/tests/support/InputTestWindow.h"
#include "VelmoriaPlatform/TestSupport/XvfbFixture.h"

namespace velmoria::platform {
namespace {

using testsupport::InputTestWindow;
using namespace std::chrono_literals;

constexpr std::uint16_t macRightOption = 61;
constexpr std::uint16_t macShiftKey = 56;

bool isModifierKeysym(std::uint32_t keysym) {
  return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) || keysym == XKB_KEY_ISO_Level3_Shift;
}

// The host under the keyboard layouts of real users: keys land on their
// positions and text comes out as written, read by a window of our own as
// an XKB client reads it.
class KeyboardLayoutTest : public testsupport::XvfbFixture {
 protected:
  void SetUp() override {
    if (!startXvfb(320, 240, "keyboard layout tests")) return;
    if (xvfb_->run("command -v setxkbmap >/dev/null") != 0) GTEST_SKIP() << "setxkbmap is not installed";
    window_ = std::make_unique<InputTestWindow>(xvfb_->display(), 320, 240);
    ASSERT_TRUE(window_->ready());
  }

  std::shared_ptr<InputPoster> open(std::chrono::milliseconds rebindDelay = 100ms) {
    InputPoster::Options options;
    options.display = xvfb_->display();
    options.restoreDelay = 10s;  // long past every lookup of the window
    options.rebindDelay = rebindDelay;
    try {
      return InputPoster::open(options);
    } catch (const InputError& error) {
      ADD_FAILURE() << error.what();
      return nullptr;
    }
  }

  void setLayout(const std::string& arguments) {
    ASSERT_EQ(xvfb_->run("setxkbmap " + arguments), 0) << arguments;
    window_->sync();
  }

  // The keysyms of the key presses received so far, modifiers left out.
  std::vector<std::uint32_t> typed() {
    window_->sync();
    std::vector<std::uint32_t> keysyms;
    for (const auto& event : window_->eventsOfType(XCB_KEY_PRESS)) {
      if (!isModifierKeysym(event.keysym)) keysyms.push_back(event.keysym);
    }
    return keysyms;
  }

  // The same as characters, whichever keysym gave them.
  std::u32string typedText() {
    std::u32string text;
    for (const std::uint32_t keysym : typed()) text.push_back(xkb_keysym_to_utf32(keysym));
    return text;
  }

  bool waitForTyped(std::size_t count) {
    return window_->waitFor([&] { return typed().size() >= count; });
  }

  // Keycodes without any keysym now: the ones a poster would lend.
  std::set<xcb_keycode_t> spareKeycodes() {
    xcb_connection_t* c = window_->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    std::set<xcb_keycode_t> spare;
    if (reply == nullptr) return spare;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int width = reply->keysyms_per_keycode;
    for (int index = 0; index < count; ++index) {
      const xcb_keysym_t* first = symbols + std::ptrdiff_t{index} * width;
      if (std::all_of(first, first + width, [](xcb_keysym_t k) { return k == 0; }))
        spare.insert(static_cast<xcb_keycode_t>(setup->min_keycode + index));
    }
    std::free(reply);
    return spare;
  }

  std::unique_ptr<InputTestWindow> window_;
};

TEST_F(KeyboardLayoutTest, KeyCodesArePositionsWhateverTheLayout) {
  struct Case {
    const char* layout;
    std::vector<std::uint16_t> held;  // pressed first, released after
    std::uint16_t code;
    std::uint32_t keysym;
  };
  const Case cases[] = {
      // Letters that move between layouts.
      {"us", {}, 6, XKB_KEY_z},
      {"de", {}, 6, XKB_KEY_y},
      {"de", {}, 16, XKB_KEY_z},
      {"fr", {}, 6, XKB_KEY_w},
      {"fr", {}, 0, XKB_KEY_q},
      {"fr", {}, 12, XKB_KEY_a},
      {"fr", {}, 46, XKB_KEY_comma},
      {"fr", {}, 41, XKB_KEY_m},
      // Punctuation positions and the keys beside them.
      {"us", {}, 41, XKB_KEY_semicolon},
      {"de", {}, 41, XKB_KEY_odiaeresis},
      {"de", {}, 33, XKB_KEY_udiaeresis},
      {"de", {}, 39, XKB_KEY_adiaeresis},
      {"de", {}, 27, XKB_KEY_ssharp},
      {"fr", {}, 18, XKB_KEY_ampersand},
      {"fr", {macShiftKey}, 18, XKB_KEY_1},
      // The ISO key beside the left Shift.
      {"de", {}, 10, XKB_KEY_less},
      {"de", {macShiftKey}, 10, XKB_KEY_greater},
      // Right Option is AltGr where the layout has one.
      {"us", {}, macRightOption, XKB_KEY_Alt_R},
      {"de", {}, macRightOption, XKB_KEY_ISO_Level3_Shift},
      {"de", {macRightOption}, 12, XKB_KEY_at},
      {"de", {macRightOption}, 14, XKB_KEY_EuroSign},
      {"fr", {macRightOption}, 14, XKB_KEY_EuroSign},
      // Keys every layout shares.
      {"de", {}, 36, XKB_KEY_Return},
      {"fr", {}, 122, XKB_KEY_F1},
      {"de", {}, 123, XKB_KEY_Left},
  };
  // One poster for every case: it follows each change of layout.
  auto poster = open();
  ASSERT_TRUE(poster);
  for (const Case& c : cases) {
    setLayout(c.layout);
    window_->clear();
    for (const std::uint16_t held : c.held) ASSERT_TRUE(poster->key(held, true));
    ASSERT_TRUE(poster->key(c.code, true)) << c.layout << " " << c.code;
    ASSERT_TRUE(poster->key(c.code, false));
    for (const std::uint16_t held : c.held) ASSERT_TRUE(poster->key(held, false));
    const std::size_t presses = c.held.size() + 1;
    ASSERT_TRUE(window_->waitFor([&] { return window_->eventsOfType(XCB_KEY_RELEASE).size() >= presses; }))
        << c.layout << " " << c.code;
    EXPECT_EQ(window_->eventsOfType(XCB_KEY_PRESS).back().keysym, c.keysym) << c.layout << " " << c.code;
  }
}

TEST_F(KeyboardLayoutTest, TextComesOutAsWrittenUnderEachLayout) {
  const std::u32string zurich = U"Z\u00FCrich \u20AC";
  auto poster = open();
  ASSERT_TRUE(poster);
  for (const char* layout : {"de", "fr", "us"}) {
    setLayout(layout);
    const std::set<xcb_keycode_t> spare = spareKeycodes();
    window_->clear();
    poster->text("Z\xC3\xBCrich \xE2\x82\xAC");
    ASSERT_TRUE(waitForTyped(zurich.size())) << layout;
    EXPECT_EQ(typedText(), zurich) << layout;
    if (std::string(layout) == "de") {
      // Every character is on the German keyboard: nothing is lent.
      for (const auto& press : window_->eventsOfType(XCB_KEY_PRESS)) {
        EXPECT_EQ(spare.count(press.detail), 0u) << "keysym " << press.keysym << " on a lent keycode";
      }
    }
  }
}

TEST_F(KeyboardLayoutTest, TextUsesTheLockedGroup) {
  setLayout("us,ru");
  xcb_connection_t* c = window_->connection();
  // Lock the second group (Russian), as a layout switcher does.
  std::free(xcb_request_check(
      c, xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, 1, 0, 0, 0)));
  auto poster = open();
  ASSERT_TRUE(poster);
  const std::set<xcb_keycode_t> spare = spareKeycodes();
  poster->text("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ok");  // "Привет ok"
  const std::u32string expected = U"\u041F\u0440\u0438\u0432\u0435\u0442 ok";
  ASSERT_TRUE(waitForTyped(expected.size()));
  EXPECT_EQ(typedText(), expected);
  const auto presses = window_->eventsOfType(XCB_KEY_PRESS);
  for (const auto& press : presses) {
    if (press.keysym >= XKB_KEY_Cyrillic_yu && press.keysym <= XKB_KEY_Cyrillic_HARDSIGN) {
      EXPECT_EQ(spare.count(press.detail), 0u) << "Cyrillic is typed on the Russian keys";
      EXPECT_EQ((press.state >> 13) & 3, 1) << "in the second group";
    }
  }
}

TEST_F(KeyboardLayoutTest, MoreMissingCharactersThanSpareKeycodesArriveIntact) {
  // Leave only three spare keycodes, as on a keymap with few gaps.
  std::set<xcb_keycode_t> spare = spareKeycodes();
  ASSERT_GT(spare.size(), 3u);
  xcb_connection_t* c = window_->connection();
  std::uint32_t filler = XKB_KEY_F35;
  while (spare.size() > 3) {
    const xcb_keysym_t symbols[2] = {filler, filler};
    xcb_change_keyboard_mapping(c, 1, *spare.begin(), 2, symbols);
    spare.erase(spare.begin());
    filler = XKB_KEY_Hyper_L;
  }
  window_->sync();

  // The window reads its events lazily, as any client: on a machine as
  // busy as a sanitizer run beside others it may take a few hundred
  // milliseconds, so the keycodes wait longer before they are lent again.
  auto poster = open(500ms);
  ASSERT_TRUE(poster);
  // Ten distinct letters the keymap lacks: the three keycodes are lent again
  // and again while the window reads, as any client, lazily.
  const std::string greek =
      "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7\xCE\xB8\xCE\xB9\xCE\xBA";
  std::thread typing([&] { poster->text(greek); });
  const bool arrived = waitForTyped(10);
  typing.join();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(typedText(), U"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9\u03BA");
  std::set<xcb_keycode_t> used;
  for (const auto& press : window_->eventsOfType(XCB_KEY_PRESS)) used.insert(press.detail);
  EXPECT_LE(used.size(), 3u);
}

}  // namespace
}  // namespace velmoria::platform
