/*
 * Pins the key chords that shortcuts stand for and the key events they are turned into. The tests
 * run tables of inputs against expected results, from single modifier codes up to whole sequences
 * sent while other keys are held. Event sequences are compared as text from describe(), where a
 * key code is followed by ↓ for a press and ↑ for a release. The tests share no state, so their
 * order does not matter.
 */
#include "VelmoriaMirror/Keys/MirrorShortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "VelmoriaMirror/tests/support/InputEventText.h"

namespace velmoria {
namespace {

using testsupport::describe;

// The rows are matched with allModifiers by index, so this also fixes that array's order: control,
// option, shift, command. The flags are four different single bits and can be combined without
// overlap.
TEST(MirrorModifier, KeyCodesNamesAndFlags) {
  struct Case {
    MirrorModifier modifier;
    std::uint16_t code;
    std::string_view name;
    std::uint64_t flag;
  };
  const Case cases[] = {
      {MirrorModifier::control, 59, "Ctrl", 0x40000},
      {MirrorModifier::option, 58, "Alt", 0x80000},
      {MirrorModifier::shift, 56, "Shift", 0x20000},
      {MirrorModifier::command, 55, "Super", 0x100000},
  };
  // Has to stop the test on a mismatch, because the loop below uses one index for both arrays.
  ASSERT_EQ(std::size(cases), allModifiers.size());
  for (std::size_t i = 0; i < allModifiers.size(); ++i) {
    EXPECT_EQ(allModifiers[i], cases[i].modifier);
    EXPECT_EQ(keyCode(cases[i].modifier), cases[i].code);
    EXPECT_EQ(keyName(cases[i].modifier), cases[i].name);
    EXPECT_EQ(eventFlag(cases[i].modifier), cases[i].flag);
  }
}

// The lookup is wider than keyCode(): 59 and 62 both give control, while keyCode(control) is 59.
// Going from code to modifier and back can therefore change the code.
TEST(MirrorModifier, ModifierForKeyCodeTakesEitherSide) {
  const std::pair<std::uint16_t, std::optional<MirrorModifier>> cases[] = {
      {59, MirrorModifier::control},
      {62, MirrorModifier::control},
      {58, MirrorModifier::option},
      {61, MirrorModifier::option},
      {56, MirrorModifier::shift},
      {60, MirrorModifier::shift},
      {55, MirrorModifier::command},
      {54, MirrorModifier::command},
      {57, std::nullopt},  // Caps Lock
      {63, std::nullopt},  // Function
      {0, std::nullopt},
      {53, std::nullopt},
  };
  for (const auto& [code, modifier] : cases) EXPECT_EQ(modifierForKeyCode(code), modifier) << code;
}

// A local trigger's key is separate from the key that is sent. missionControl sends key 1 (S) but
// is triggered by Up, while hideApp uses H for both. A shortcut without a local trigger gives
// nullopt for that title and still has a normal title.
TEST(MirrorShortcut, NamedShortcuts) {
  struct Case {
    const char* name;
    MirrorShortcut shortcut;
    std::vector<MirrorModifier> modifiers;
    std::uint16_t key;
    std::optional<std::string> title;
    std::optional<std::string> localTriggerTitle;
    std::string inputEvents;
  };
  using M = MirrorModifier;
  // The chords of a GNOME desktop's default key bindings, as the host posts
  // them (command as Super, option as Alt); key codes are the wire's.
  const Case cases[] = {
      {"missionControl: the overview",
       MirrorShortcut::missionControl(),
       {M::command},
       1,
       "Super+S",
       "Ctrl+Shift+Super+Up",
       "55↓ 1↓ 1↑ 55↑"},
      {"switchApps",
       MirrorShortcut::switchApps(),
       {M::option},
       48,
       "Alt+Tab",
       "Ctrl+Shift+Super+Tab",
       "58↓ 48↓ 48↑ 58↑"},
      {"spotlight: the applications and their search",
       MirrorShortcut::spotlight(),
       {M::command},
       0,
       "Super+A",
       "Ctrl+Shift+Super+Space",
       "55↓ 0↓ 0↑ 55↑"},
      {"hideApp: minimise",
       MirrorShortcut::hideApp(),
       {M::command},
       4,
       "Super+H",
       "Ctrl+Shift+Super+H",
       "55↓ 4↓ 4↑ 55↑"},
      {"quitApp", MirrorShortcut::quitApp(), {M::control}, 12, "Ctrl+Q", std::nullopt, "59↓ 12↓ 12↑ 59↑"},
      {"lockScreen",
       MirrorShortcut::lockScreen(),
       {M::command},
       37,
       "Super+L",
       std::nullopt,
       "55↓ 37↓ 37↑ 55↑"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shortcut.modifiers, c.modifiers);
    EXPECT_EQ(c.shortcut.key, c.key);
    EXPECT_EQ(c.shortcut.title(), c.title);
    EXPECT_EQ(c.shortcut.localTriggerTitle(), c.localTriggerTitle);
    // Without held keys the modifiers go down, the key is pressed and released, and the modifiers
    // come up again, so nothing stays pressed.
    EXPECT_EQ(describe(c.shortcut.inputEvents()), c.inputEvents);
  }
  // The array comparison fixes the order as well as the contents. quitApp and lockScreen are
  // absent, in line with their missing trigger titles above.
  EXPECT_EQ(MirrorShortcut::localTriggers(),
            (std::array{MirrorShortcut::missionControl(), MirrorShortcut::switchApps(),
                        MirrorShortcut::spotlight(), MirrorShortcut::hideApp()}));
}

// Titles depend on these labels, so a key that loses its label also loses its title. Code 127 sits
// just past the arrows at 123 to 126 and catches a range that runs one too far.
TEST(MirrorShortcut, KeyLabels) {
  const std::pair<std::uint16_t, std::optional<std::string>> cases[] = {
      {48, "Tab"},
      {49, "Space"},
      {53, "Esc"},
      {123, "Left"},
      {124, "Right"},
      {125, "Down"},
      {126, "Up"},
      {37, "L"},
      {1, "S"},
      {0, "A"},
      {4, "H"},
      {6, "Z"},
      {12, "Q"},
      {46, "M"},
      // Digits, punctuation, Return and Delete have no label.
      {18, std::nullopt},
      {29, std::nullopt},
      {42, std::nullopt},
      {36, std::nullopt},
      {51, std::nullopt},
      {10, std::nullopt},
      {127, std::nullopt},
  };
  for (const auto& [code, label] : cases) EXPECT_EQ(MirrorShortcut::keyLabel(code), label) << code;
}

TEST(MirrorShortcut, KeysWithoutLabelGiveNoTitles) {
  // The modifier has a name, but key 18 has no label, and no partial title such as "Super+" may
  // come out.
  const MirrorShortcut digit{{MirrorModifier::command}, 18};
  EXPECT_EQ(digit.title(), std::nullopt);
  EXPECT_EQ(digit.localTriggerTitle(), std::nullopt);
  // Only the four listed shortcuts have a local trigger, even with a labelled key.
  const MirrorShortcut optionH{{MirrorModifier::option}, 4};
  EXPECT_EQ(optionH.title(), "Alt+H");
  // Shift comes before Alt in the title, as in this list, although allModifiers has option before
  // shift.
  const MirrorShortcut all{
      {MirrorModifier::control, MirrorModifier::shift, MirrorModifier::option, MirrorModifier::command}, 125};
  EXPECT_EQ(all.title(), "Ctrl+Shift+Alt+Super+Down");
  EXPECT_EQ(optionH.localTriggerTitle(), std::nullopt);
}

// The held set must equal the trigger set. One modifier too many, such as option, rules a match
// out just as a missing one does, so larger chords stay free for other uses.
TEST(MirrorShortcut, ForLocalTriggerNeedsExactlyControlShiftCommand) {
  using M = MirrorModifier;
  const std::set<M> trigger{M::control, M::shift, M::command};
  EXPECT_EQ(MirrorShortcut::triggerModifiers(), trigger);
  struct Case {
    std::uint16_t key;
    std::set<M> held;
    std::optional<MirrorShortcut> shortcut;
  };
  const Case cases[] = {
      {4, trigger, MirrorShortcut::hideApp()},
      {48, trigger, MirrorShortcut::switchApps()},
      {49, trigger, MirrorShortcut::spotlight()},
      {126, trigger, MirrorShortcut::missionControl()},
      {12, trigger, std::nullopt},  // Q: quitApp has no local trigger
      {125, trigger, std::nullopt},
      {4, {M::control, M::shift, M::command, M::option}, std::nullopt},
      {4, {M::control, M::command}, std::nullopt},
      {4, {M::shift, M::command}, std::nullopt},
      {4, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MirrorShortcut::forLocalTrigger(c.key, c.held), c.shortcut)
        << c.key << " with " << c.held.size();
  }
}

TEST(MirrorShortcut, InputEventsHoldingLiftsUnwantedAndPressesMissingModifiers) {
  struct Case {
    const char* what;
    MirrorShortcut shortcut;
    // Raw key codes instead of modifiers, so that the left and right keys can be lifted and
    // restored separately.
    std::vector<std::uint16_t> held;
    std::string events;
  };
  // The expected order is: lift held modifiers the shortcut does not want, press the missing ones,
  // tap the key, release what was pressed in reverse, then press the lifted ones again. For
  // hideApp with 55, 56 and 59 held, 55 is command and stays down, 56 and 59 go up, 4 is tapped,
  // and 56 and 59 go down again. The keys held afterwards are the same as before. With 54 held,
  // command already counts as down, so 55 does not appear at all.
  const Case cases[] = {
      {"hideApp from its local trigger", MirrorShortcut::hideApp(), {55, 56, 59}, "56↑ 59↑ 4↓ 4↑ 56↓ 59↓"},
      {"missionControl from its local trigger",
       MirrorShortcut::missionControl(),
       {55, 56, 59},
       "56↑ 59↑ 1↓ 1↑ 56↓ 59↓"},
      {"switchApps from its local trigger: Super and Shift lifted, Alt pressed",
       MirrorShortcut::switchApps(),
       {55, 56, 59},
       "55↑ 56↑ 59↑ 58↓ 48↓ 48↑ 58↑ 55↓ 56↓ 59↓"},
      {"nothing held is the plain sequence",
       MirrorShortcut{{MirrorModifier::control, MirrorModifier::command}, 12},
       {},
       "59↓ 55↓ 12↓ 12↑ 55↑ 59↑"},
      {"a right-hand key counts as the modifier",
       MirrorShortcut{{MirrorModifier::control, MirrorModifier::command}, 12},
       {54},
       "59↓ 12↓ 12↑ 59↑"},
      {"both sides of an unwanted modifier",
       MirrorShortcut::spotlight(),
       {56, 60},
       "56↑ 60↑ 55↓ 0↓ 0↑ 55↑ 56↓ 60↓"},
      {"non-modifier codes are ignored", MirrorShortcut::quitApp(), {57, 0, 63}, "59↓ 12↓ 12↑ 59↑"},
      {"held order is kept for lifting",
       MirrorShortcut::hideApp(),
       {61, 59, 62},
       "61↑ 59↑ 62↑ 55↓ 4↓ 4↑ 55↑ 61↓ 59↓ 62↓"},
      {"missing ones go up in reverse",
       MirrorShortcut{{MirrorModifier::control, MirrorModifier::option, MirrorModifier::command}, 0},
       {58},
       "59↓ 55↓ 0↓ 0↑ 55↑ 59↑"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.shortcut.inputEvents(c.held)), c.events) << c.what;
  }
}

// Modifiers compare as a sequence, so control-command and command-control are different shortcuts
// even though they hold the same keys.
TEST(MirrorShortcut, EqualityAndHashFollowModifierOrderAndKey) {
  using M = MirrorModifier;
  const MirrorShortcut controlCommandQ{{M::control, M::command}, 12};
  const MirrorShortcut commandControlQ{{M::command, M::control}, 12};
  EXPECT_EQ(controlCommandQ, (MirrorShortcut{{M::control, M::command}, 12}));
  EXPECT_NE(commandControlQ, controlCommandQ);
  EXPECT_NE(MirrorShortcut::quitApp(), MirrorShortcut::hideApp());
  // Equal shortcuts must hash alike or set lookups would miss them. Unequal ones may collide, so
  // no test asks for different hashes.
  EXPECT_EQ(std::hash<MirrorShortcut>{}(MirrorShortcut{{M::command}, 37}),
            std::hash<MirrorShortcut>{}(MirrorShortcut::lockScreen()));

  // Nine entries with lockScreen given twice leave eight. The two orders of control and command
  // count separately.
  const std::unordered_set<MirrorShortcut> shortcuts{MirrorShortcut::missionControl(),
                                                     MirrorShortcut::switchApps(),
                                                     MirrorShortcut::spotlight(),
                                                     MirrorShortcut::hideApp(),
                                                     MirrorShortcut::quitApp(),
                                                     MirrorShortcut::lockScreen(),
                                                     MirrorShortcut::lockScreen(),
                                                     commandControlQ,
                                                     controlCommandQ};
  EXPECT_EQ(shortcuts.size(), 8u);
  EXPECT_TRUE(shortcuts.contains(controlCommandQ));
}

}  // namespace
}  // namespace velmoria
