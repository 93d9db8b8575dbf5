#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "VelmoriaPlatform/Capture/tests/support/CaptureTestSupport.h"
#include "VelmoriaPlatform/Portal/PortalInputPoster.h"
#include "VelmoriaPlatform/Portal/PortalSession.h"
#include "VelmoriaPlatform/Portal/tests/wayland/support/FakePortal.h"
#include "VelmoriaPlatform/Power/tests/dbus/support/PrivateBus.h"

namespace velmoria::platform {
namespace {

using testing::FakePortal;
using namespace std::chrono_literals;

// The keysym a German keyboard types for an evdev keycode, by xkbcommon's
// own "de" keymap: an independent reading of what the desktop would type.
std::uint32_t germanKeysym(std::uint32_t evdevKeycode) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  const xkb_rule_names names{"evdev", "pc105", "de", "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_state* state = xkb_state_new(keymap);
  const std::uint32_t keysym = xkb_state_key_get_one_sym(state, evdevKeycode + 8);
  xkb_state_unref(state);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return keysym;
}

class PortalInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = testing::PrivateBus::skipReason(); !reason.empty()) GTEST_SKIP() << reason;
    bus_ = std::make_unique<testing::PrivateBus>();
    portal_ = std::make_unique<FakePortal>(bus_->address(), true);
    // Two monitors side by side, the second one larger.
    portal_->setStreams({{11, "0", 0, 0, 640, 480}, {12, "1", 640, 0, 800, 600}});
    session_ = PortalSession::create({bus_->address(), std::string("token-old"), true, 5000}, nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Result<PortalSession::Grant, PortalError>> result;
    session_->start([&](Result<PortalSession::Grant, PortalError> answer) {
      std::lock_guard lock(mutex);
      result.emplace(std::move(answer));
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return result.has_value(); }));
    ASSERT_TRUE(*result) << result->error().what();
    grant_ = result->value();
  }

  // The arguments of the calls of `method`, once `count` of them arrived.
  std::vector<std::string> arguments(const std::string& method, std::size_t count) {
    std::vector<std::string> found;
    testsupport::waitUntil([&] {
      found.clear();
      for (const auto& call : portal_->callsOf(method)) found.push_back(call.arguments);
      return found.size() >= count;
    });
    return found;
  }

  std::unique_ptr<testing::PrivateBus> bus_;
  std::unique_ptr<FakePortal> portal_;
  std::shared_ptr<PortalSession> session_;
  PortalSession::Grant grant_;
};

TEST_F(PortalInputTest, TheCombinedSessionAsksForKeyboardAndPointerAndKeepsItsGrant) {
  EXPECT_TRUE(grant_.inputGranted);
  EXPECT_EQ(grant_.streams.size(), 2u);
  ASSERT_EQ(portal_->callsOf("CreateSession").size(), 1u);
  const auto devices = portal_->callsOf("SelectDevices");
  ASSERT_EQ(devices.size(), 1u);
  for (const char* option :
       {"'types': <uint32 3>", "'persist_mode': <uint32 2>", "'restore_token': <'token-old'>"})
    EXPECT_NE(devices[0].arguments.find(option), std::string::npos)
        << option << " in " << devices[0].arguments;
  // The screen cast of a remote desktop session persists through the latter.
  const auto sources = portal_->callsOf("SelectSources");
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].arguments.find("persist_mode"), std::string::npos) << sources[0].arguments;
  EXPECT_EQ(portal_->callsOf("Start").size(), 1u);
  EXPECT_TRUE(session_->offer().takesInput());
  // The grant makes the session's keyboard at once, by a key of no symbol,
  // so that a desktop that makes it on the first key loses none of the user's.
  const auto primed = arguments("NotifyKeyboardKeysym", 2);
  ASSERT_EQ(primed.size(), 2u);
  EXPECT_NE(primed[0].find(", " + std::to_string(XKB_KEY_VoidSymbol) + ", 1)"), std::string::npos)
      << primed[0];
  EXPECT_NE(primed[1].find(", " + std::to_string(XKB_KEY_VoidSymbol) + ", 0)"), std::string::npos)
      << primed[1];
}

TEST_F(PortalInputTest, KeysArePressedByPositionSoTheHostsLayoutDecidesTheCharacter) {
  PortalInputPoster poster(session_, grant_.streams, {});
  // macOS key codes of the keys at the ANSI positions of z, y, Left Shift and Return.
  struct Case {
    std::uint16_t macKeyCode;
    std::uint32_t evdev;
    std::uint32_t germanKeysym;
  };
  const Case cases[] = {
      {6, KEY_Z, XKB_KEY_y},
      {16, KEY_Y, XKB_KEY_z},
      {56, KEY_LEFTSHIFT, XKB_KEY_Shift_L},
      {36, KEY_ENTER, XKB_KEY_Return},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(poster.key(c.macKeyCode, true));
    EXPECT_TRUE(poster.key(c.macKeyCode, false));
  }
  EXPECT_FALSE(poster.key(6, false)) << "a key that is not down cannot be released";
  const auto sent = arguments("NotifyKeyboardKeycode", std::size(cases) * 2);
  ASSERT_EQ(sent.size(), std::size(cases) * 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string code = ", " + std::to_string(cases[i].evdev) + ", ";
    EXPECT_NE(sent[2 * i].find(code + "1)"), std::string::npos) << sent[2 * i];
    EXPECT_NE(sent[2 * i + 1].find(code + "0)"), std::string::npos) << sent[2 * i + 1];
    EXPECT_EQ(germanKeysym(cases[i].evdev), cases[i].germanKeysym) << "mac key " << cases[i].macKeyCode;
  }
}

TEST_F(PortalInputTest, PointerWheelAndTextGoToTheRightStreamInWholeStepsAndAsKeysyms) {
  PortalInputPoster poster(session_, grant_.streams, {});
  poster.moveTo(700.5, 100);  // on the second monitor
  poster.moveTo(-20, 700);    // beyond every monitor: the nearest corner, of the first
  poster.button(InputButton::left, true);
  poster.button(InputButton::right, false);
  const auto motion = arguments("NotifyPointerMotionAbsolute", 2);
  ASSERT_EQ(motion.size(), 2u);
  EXPECT_NE(motion[0].find("}, 12, 60.5, 100.0)"), std::string::npos) << motion[0];
  EXPECT_NE(motion[1].find("}, 11, 0.0, 479.0)"), std::string::npos) << motion[1];
  const auto buttons = arguments("NotifyPointerButton", 2);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_NE(buttons[0].find(", " + std::to_string(BTN_LEFT) + ", 1)"), std::string::npos) << buttons[0];
  EXPECT_NE(buttons[1].find(", " + std::to_string(BTN_RIGHT) + ", 0)"), std::string::npos) << buttons[1];

  // 25 pixels up: two steps (the portal counts down), 5 carried; 5 more make a third.
  poster.scroll(0, 25, true);
  poster.scroll(0, 5, false);
  // A new gesture drops what was carried.
  poster.scroll(-4, 0, false);
  poster.scroll(-8, 0, true);
  const auto axis = arguments("NotifyPointerAxisDiscrete", 2);
  ASSERT_EQ(axis.size(), 2u);
  EXPECT_NE(axis[0].find("}, 0, -2)"), std::string::npos) << axis[0];
  EXPECT_NE(axis[1].find("}, 0, -1)"), std::string::npos) << axis[1];

  poster.text("é€\x01");
  // After the two of the grant (see above).
  auto keysyms = arguments("NotifyKeyboardKeysym", 6);
  ASSERT_EQ(keysyms.size(), 6u) << "the control character has no key and is dropped";
  keysyms.erase(keysyms.begin(), keysyms.begin() + 2);
  EXPECT_NE(keysyms[0].find(", " + std::to_string(XKB_KEY_eacute) + ", 1)"), std::string::npos);
  EXPECT_NE(keysyms[1].find(", " + std::to_string(XKB_KEY_eacute) + ", 0)"), std::string::npos);
  EXPECT_NE(keysyms[2].find(", " + std::to_string(XKB_KEY_EuroSign) + ", 1)"), std::string::npos);
  EXPECT_EQ(portal_->callsOf("NotifyPointerAxisDiscrete").size(), 2u)
      << "nothing whole came of the last scroll";
}

}  // namespace
}  // namespace velmoria::platform
