/*
 * Feeds viewer input to the translator and compares the Mac events that come out. Most cases are
 * scripts of steps: each script starts with a new translator, and its steps share that
 * translator's state, so a step's expected result depends on the ones before it. A step brings its
 * own frame and time, since the translator is given both with every input. The two smaller tests
 * cover key repeats, which are asked for separately, and the flags of the modifier keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "VelmoriaMirrorHost/Input/MirrorInputTranslator.h"

namespace velmoria {

std::string describe(const MirrorMacEvent& event);
// googletest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the event's own namespace and not in the unnamed one. Otherwise events would print as raw bytes.
void PrintTo(const MirrorMacEvent& event, std::ostream* out) {
  *out << describe(event);
}

namespace {

using Action = MirrorMouseAction;
using Button = MirrorMouseButton;
using Phase = MirrorScrollPhase;
using Input = MirrorInputEvent;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t shiftFlag = 0x20000;
constexpr std::uint64_t capsFlag = 0x10000;

// Positions from 0 to 1 span the first to the last point, so they scale by the size less one: 1
// gives 1919 and 1079, and 0.5 gives 959.5. The frame's origin is added afterwards, and values
// outside 0 to 1 are clamped.
const MirrorRect hd{0, 0, 1920, 1080};
// 1001 points wide and high: normalised positions scale by exactly 1000.
const MirrorRect thousand{0, 0, 1001, 1001};

}  // namespace

// Turns an event into one readable line for failure messages. Enum values appear as their numbers.
std::string describe(const MirrorMacEvent& event) {
  std::ostringstream out;
  std::visit(
      [&](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        // The alternatives have different fields, so the branch must be chosen at compile time; an
        // ordinary if would not compile.
        if constexpr (std::is_same_v<Case, MirrorMacEvent::Mouse>) {
          // std::hex stays in force on the stream, so the flags come last and the numbers before
          // them remain decimal.
          out << "mouse(" << int(value.action) << ", button " << int(value.button) << ", " << value.at.x
              << "," << value.at.y << ", count " << value.clickCount << ", flags 0x" << std::hex
              << value.flags << ")";
        } else if constexpr (std::is_same_v<Case, MirrorMacEvent::Scroll>) {
          out << "scroll(" << value.dx << ", " << value.dy << ", phase " << int(value.phase) << ", flags 0x"
              << std::hex << value.flags << ")";
        } else if constexpr (std::is_same_v<Case, MirrorMacEvent::Key>) {
          out << "key(" << value.code << (value.down ? " down" : " up") << (value.isRepeat ? " repeat" : "")
              << ", flags 0x" << std::hex << value.flags << ")";
        } else {
          // The byte count reveals control characters and combining marks that do not show in the
          // text itself.
          out << "text(\"" << value.text << "\", " << value.text.size() << " bytes)";
        }
      },
      event.value);
  return out.str();
}

namespace {

// Takes points on the screen, after scaling, unlike the inputs, which use 0 to 1.
MirrorMacEvent mouse(Action action, Button button, double x, double y, int count, std::uint64_t flags = 0) {
  return MirrorMacEvent::mouse(action, button, {x, y}, count, flags);
}
// Never marked as a repeat: translate swallows the viewer's repeats, and repeatEvent is where
// marked ones come from.
MirrorMacEvent key(std::uint16_t code, bool down, std::uint64_t flags = 0) {
  return MirrorMacEvent::key(code, down, false, flags);
}

// Marks a step that calls releaseAll, which has no input event of its own.
struct ReleaseAll {};

// One call on the translator and what it must give; optionally the pointer
// and the repeating key afterwards.
struct Step {
  std::variant<Input, ReleaseAll> input;
  std::vector<MirrorMacEvent> expected;
  // In the same unit as the translator's click interval. Steps that leave it out all happen at
  // time 0.
  double time = 0;
  MirrorRect frame = hd;
  // Left empty, the pointer is not checked.
  std::optional<MirrorPoint> pointerAfter = std::nullopt;
  // The two layers mean different things: an empty outer value skips the check, while an outer
  // value holding an empty one demands that no key is repeating. The tables therefore write
  // std::optional<std::uint16_t>() for the latter, as std::nullopt would skip the check.
  std::optional<std::optional<std::uint16_t>> repeatingAfter = std::nullopt;
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

// The string constructor can repeat only a single char, and the decomposed letter takes three
// bytes.
std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int index = 0; index < times; ++index) text += piece;
  return text;
}

TEST(InputTranslatorTests, WorkedExamples) {
  // The text limit counts characters as a reader sees them. After 255 letters one accented e still
  // fits as number 256, with its accent, and the other two are dropped.
  const std::string decomposedE = "e\xCC\x81";  // e + combining acute: one character, two scalars
  // Scroll amounts scale by the full frame size, and the rounding remainder is carried on. At
  // width 1000, 0.0004 is 0.4 points: the first gives 0, the second reaches 0.8 and gives 1,
  // leaving -0.2, the third reaches 0.2 and gives 0, the fourth 0.6 and gives 1. A beginning phase
  // drops the remainder, so momentumBegan after a 0.4 gives 0 and not 1. Amounts beyond one frame
  // are clamped, so 3 becomes 1000.
  const Script scripts[] = {
      {"corners of the frame, clamping, a frame away from the origin",
       {{Input::pointer(0, 0), {mouse(Action::moved, Button::left, 0, 0, 0)}},
        {Input::pointer(1, 1), {mouse(Action::moved, Button::left, 1919, 1079, 0)}},
        {Input::pointer(-0.5, 2), {mouse(Action::moved, Button::left, 0, 1079, 0)}},
        {Input::pointer(0, 0),
         {mouse(Action::moved, Button::left, -1440, 200, 0)},
         0,
         {-1440, 200, 1920, 1080}}}},
      {"an empty frame gives nothing; a duplicate press still moves the pointer",
       {{Input::pointer(0.5, 0.5), {}, 0, {0, 0, 0, 1080}, MirrorPoint{0, 0}},
        {Input::button(Button::left, true, 0.5, 0.5), {}, 0, {0, 0, 1920, 0}, MirrorPoint{0, 0}},
        {Input::button(Button::left, true, 0, 0), {mouse(Action::down, Button::left, 0, 0, 1)}},
        {Input::button(Button::left, true, 1, 1), {}, 0.1, hd, MirrorPoint{1919, 1079}}}},
      {"presses in time and near count up",
       {{Input::button(Button::left, true, 0.1, 0.1),
         {mouse(Action::down, Button::left, 100, 100, 1)},
         0,
         thousand},
        {Input::button(Button::left, false, 0.1, 0.1),
         {mouse(Action::up, Button::left, 100, 100, 1)},
         0.1,
         thousand},
        {Input::button(Button::left, true, 0.103, 0.1),
         {mouse(Action::down, Button::left, 103, 100, 2)},
         0.3,
         thousand},
        {Input::button(Button::left, false, 0.103, 0.1),
         {mouse(Action::up, Button::left, 103, 100, 2)},
         0.35,
         thousand},
        {Input::button(Button::left, true, 0.103, 0.1),
         {mouse(Action::down, Button::left, 103, 100, 3)},
         0.6,
         thousand},
        {Input::pointer(0.2, 0.2), {mouse(Action::dragged, Button::left, 200, 200, 3)}, 0.7, thousand}}},
      {"too late, too far or another button starts again at 1",
       {{Input::button(Button::left, true, 0.1, 0.1),
         {mouse(Action::down, Button::left, 100, 100, 1)},
         0,
         thousand},
        {Input::button(Button::left, false, 0.1, 0.1),
         {mouse(Action::up, Button::left, 100, 100, 1)},
         0,
         thousand},
        {Input::button(Button::left, true, 0.1, 0.1),
         {mouse(Action::down, Button::left, 100, 100, 1)},
         0.6,
         thousand},
        {Input::button(Button::left, false, 0.1, 0.1),
         {mouse(Action::up, Button::left, 100, 100, 1)},
         0.6,
         thousand},
        {Input::button(Button::left, true, 0.106, 0.1),
         {mouse(Action::down, Button::left, 106, 100, 1)},
         0.7,
         thousand},
        {Input::button(Button::left, false, 0.106, 0.1),
         {mouse(Action::up, Button::left, 106, 100, 1)},
         0.7,
         thousand},
        {Input::button(Button::right, true, 0.106, 0.1),
         {mouse(Action::down, Button::right, 106, 100, 1)},
         0.8,
         thousand},
        {Input::pointer(0.2, 0.2), {mouse(Action::dragged, Button::right, 200, 200, 1)}, 0.8, thousand}}},
      {"moves without a button carry count 0; a release never pressed gives nothing",
       {{Input::button(Button::right, false, 0.5, 0.5), {}, 0, thousand},
        {Input::pointer(0.5, 0.5), {mouse(Action::moved, Button::left, 500, 500, 0)}, 0, thousand}}},
      {"scroll scaling and carried remainders",
       {{Input::scroll(0.25, 0, Phase::began),
         {MirrorMacEvent::scroll(250, 0, Phase::began, 0)},
         0,
         {0, 0, 1000, 500}},
        {Input::scroll(0.0004, 0, Phase::changed),
         {MirrorMacEvent::scroll(0, 0, Phase::changed, 0)},
         0,
         {0, 0, 1000, 500}},
        {Input::scroll(0.0004, 0, Phase::changed),
         {MirrorMacEvent::scroll(1, 0, Phase::changed, 0)},
         0,
         {0, 0, 1000, 500}},
        {Input::scroll(0.0004, 0, Phase::changed),
         {MirrorMacEvent::scroll(0, 0, Phase::changed, 0)},
         0,
         {0, 0, 1000, 500}},
        {Input::scroll(0.0004, 0.0006, Phase::changed),
         {MirrorMacEvent::scroll(1, 0, Phase::changed, 0)},
         0,
         {0, 0, 1000, 500}},
        {Input::scroll(0.0004, 0, Phase::began),
         {MirrorMacEvent::scroll(0, 0, Phase::began, 0)},
         0,
         {0, 0, 1000, 500}},
        {Input::scroll(0.0004, 0, Phase::momentumBegan),
         {MirrorMacEvent::scroll(0, 0, Phase::momentumBegan, 0)},
         0,
         {0, 0, 1000, 500}},
        {Input::scroll(3, -3, Phase::momentum),
         {MirrorMacEvent::scroll(1000, -500, Phase::momentum, 0)},
         0,
         {0, 0, 1000, 500}}}},
      {"shift and a letter: flags after the change, repeating key, the viewer's repeat swallowed",
       {{Input::key(56, true),
         {key(56, true, shiftFlag)},
         0,
         hd,
         std::nullopt,
         std::optional<std::uint16_t>()},
        {Input::key(0, true),
         {key(0, true, shiftFlag)},
         0,
         hd,
         std::nullopt,
         std::optional<std::uint16_t>(0)},
        {Input::key(56, false), {key(56, false, 0)}, 0, hd, std::nullopt, std::optional<std::uint16_t>(0)},
        {Input::key(0, true), {}},
        {Input::key(0, false), {key(0, false)}, 0, hd, std::nullopt, std::optional<std::uint16_t>()},
        {Input::key(0, false), {}}}},
      {"caps lock toggles on its press and never repeats; codes of 128 and above are ignored",
       {{Input::key(57, true),
         {key(57, true, capsFlag)},
         0,
         hd,
         std::nullopt,
         std::optional<std::uint16_t>()},
        {Input::key(57, false), {key(57, false, capsFlag)}},
        {Input::key(57, true), {key(57, true, 0)}, 0, hd, std::nullopt, std::optional<std::uint16_t>()},
        {Input::key(57, false), {key(57, false, 0)}},
        {Input::key(130, true), {}},
        {Input::key(130, false), {}}}},
      {"text: control characters dropped, at most 256 characters",
       {{Input::text("a\x07"
                     "b\x7f"),
         {MirrorMacEvent::text("ab")}},
        {Input::text("\x01\x02\x7f"), {}},
        {Input::text(""), {}},
        {Input::text("a\nb\tc\r"), {MirrorMacEvent::text("abc")}},
        {Input::text(repeated("x", 300)), {MirrorMacEvent::text(repeated("x", 256))}},
        {Input::text(repeated("x", 255) + repeated(decomposedE, 3)),
         {MirrorMacEvent::text(repeated("x", 255) + decomposedE)}}}},
      {"releaseAll lets go in order, then holds nothing",
       {{Input::button(Button::left, true, 0, 0), {mouse(Action::down, Button::left, 0, 0, 1)}},
        {Input::scroll(0, 0.1, Phase::began), {MirrorMacEvent::scroll(0, 108, Phase::began, 0)}},
        {Input::key(56, true), {key(56, true, shiftFlag)}},
        {Input::key(0, true), {key(0, true, shiftFlag)}},
        {ReleaseAll{},
         {mouse(Action::up, Button::left, 0, 0, 1, shiftFlag),
          MirrorMacEvent::scroll(0, 0, Phase::ended, shiftFlag), key(0, false, shiftFlag), key(56, false, 0)},
         0,
         hd,
         std::nullopt,
         std::optional<std::uint16_t>()},
        {ReleaseAll{}, {}},
        {Input::pointer(0.5, 0.5), {mouse(Action::moved, Button::left, 959.5, 539.5, 0)}}}},
      {"releaseAll ends momentum and keeps caps lock",
       {{Input::key(57, true), {key(57, true, capsFlag)}},
        {Input::scroll(0, 0, Phase::momentumBegan),
         {MirrorMacEvent::scroll(0, 0, Phase::momentumBegan, capsFlag)}},
        {ReleaseAll{},
         {MirrorMacEvent::scroll(0, 0, Phase::momentumEnded, capsFlag), key(57, false, capsFlag)}},
        {Input::key(0, true), {key(0, true, capsFlag)}}}},
      {"positions and amounts that are not finite numbers give nothing and change nothing",
       {{Input::pointer(0.25, 0.5), {mouse(Action::moved, Button::left, 250, 500, 0)}, 0, thousand},
        {Input::button(Button::left, true, 0.25, 0.5),
         {mouse(Action::down, Button::left, 250, 500, 1)},
         0,
         thousand},
        {Input::pointer(nan, 0.1), {}, 0, thousand, MirrorPoint{250, 500}},
        {Input::pointer(0.1, inf), {}, 0, thousand, MirrorPoint{250, 500}},
        {Input::pointer(-inf, -inf), {}, 0, thousand, MirrorPoint{250, 500}},
        {Input::button(Button::right, true, nan, 0.5), {}, 0.1, thousand, MirrorPoint{250, 500}},
        {Input::button(Button::left, false, 0.5, -inf), {}, 0.1, thousand, MirrorPoint{250, 500}},
        {Input::button(Button::left, true, inf, 0.5), {}, 0.1, thousand, MirrorPoint{250, 500}},
        {Input::scroll(nan, 0, Phase::began), {}, 0, thousand},
        {Input::scroll(0, inf, Phase::momentumBegan), {}, 0, thousand},
        {Input::scroll(-inf, 0, Phase::changed), {}, 0, thousand},
        // Still held where it went down, still the same click, no scroll begun.
        {ReleaseAll{}, {mouse(Action::up, Button::left, 250, 500, 1)}, 0, thousand},
        {Input::scroll(0.001, 0, Phase::changed),
         {MirrorMacEvent::scroll(1, 0, Phase::changed, 0)},
         0,
         thousand}}},
  };

  for (const Script& script : scripts) {
    // Made anew for each script, so that held buttons, caps lock or a scroll remainder cannot leak
    // into the next one.
    MirrorInputTranslator translator({.interval = 0.5, .distance = 5.0});
    int index = 0;
    for (const Step& step : script.steps) {
      // Adds the script's name and the step number, counted from 0, to any failure within this
      // step.
      SCOPED_TRACE(std::string(script.name) + ", step " + std::to_string(index++));
      // releaseAll lets go of buttons first, then ends the scroll or its momentum, then releases
      // ordinary keys and last the modifiers. That order shows in the flags: the letter's release
      // still carries shift, and shift's own release carries none. Caps lock is a toggle, so its
      // flag outlives the release of its key.
      const std::vector<MirrorMacEvent> events =
          std::holds_alternative<ReleaseAll>(step.input)
              ? translator.releaseAll()
              : translator.translate(std::get<Input>(step.input), step.frame, step.time);
      EXPECT_EQ(events, step.expected);
      // Some steps give no event but still differ in the pointer: a duplicate press moves it to
      // 1919, 1079, while a position that is not finite leaves it at 250, 500. The event list
      // alone could not tell these apart.
      if (step.pointerAfter) {
        EXPECT_EQ(translator.pointer(), *step.pointerAfter);
      }
      // Releasing shift leaves the letter repeating; only the letter's own release stops it.
      if (step.repeatingAfter) {
        EXPECT_EQ(translator.repeatingKey(), *step.repeatingAfter);
      }
    }
  }
}

TEST(InputTranslatorTests, RepeatEventCarriesTheCurrentFlags) {
  MirrorInputTranslator translator({.interval = 0.5, .distance = 5.0});
  EXPECT_FALSE(translator.repeatEvent());
  translator.translate(Input::key(56, true), hd, 0);
  EXPECT_FALSE(translator.repeatEvent()) << "a modifier does not repeat";
  translator.translate(Input::key(0, true), hd, 0);
  // Caps lock goes down after the letter but does not take over as the repeating key, so code 0 is
  // still expected.
  translator.translate(Input::key(57, true), hd, 0);
  EXPECT_EQ(translator.repeatEvent(), MirrorMacEvent::key(0, true, true, shiftFlag | capsFlag));
  translator.translate(Input::key(56, false), hd, 0);
  // Flags are worked out when the repeat is asked for, not kept from the press: they were 0x30000
  // with shift held and are 0x10000 now.
  EXPECT_EQ(translator.repeatEvent(), MirrorMacEvent::key(0, true, true, capsFlag));
  EXPECT_EQ(translator.modifierFlags(), capsFlag);
}

TEST(InputTranslatorTests, EveryModifierKeySetsItsFlag) {
  // Codes come in pairs that share one flag, such as 56 and 60.
  const std::pair<std::uint16_t, std::uint64_t> modifiers[] = {{56, 0x20000},  {60, 0x20000}, {59, 0x40000},
                                                               {62, 0x40000},  {58, 0x80000}, {61, 0x80000},
                                                               {55, 0x100000}, {54, 0x100000}};
  for (const auto& [code, flag] : modifiers) {
    // A shared translator would still hold the earlier modifiers, and their flags would be added
    // to the expected one.
    MirrorInputTranslator translator({.interval = 0.5, .distance = 5.0});
    EXPECT_EQ(translator.translate(Input::key(code, true), hd, 0), std::vector{key(code, true, flag)})
        << code;
    EXPECT_EQ(translator.repeatingKey(), std::nullopt) << code;
  }
}

}  // namespace
}  // namespace velmoria
