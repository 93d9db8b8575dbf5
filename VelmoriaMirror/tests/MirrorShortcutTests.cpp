#include "VelmoriaMirror/Keys/MirrorShortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "VelmoriaMirror/tests/support/InputEventText.h"

namespace velmoria {
namespace {

using testsupport::describe;

TEST(MirrorModifier, KeyCodesGlyphsAndFlags) {
  struct Case {
    MirrorModifier modifier;
    std::uint16_t code;
    std::string_view glyph;
    std::uint64_t flag;
  };
  const Case cases[] = {
      {MirrorModifier::control, 59, "⌃", 0x40000},
      {MirrorModifier::option, 58, "⌥", 0x80000},
      {MirrorModifier::shift, 56, "⇧", 0x20000},
      {MirrorModifier::command, 55, "⌘", 0x100000},
  };
  ASSERT_EQ(std::size(cases), allModifiers.size());
  for (std::size_t i = 0; i < allModifiers.size(); ++i) {
    EXPECT_EQ(allModifiers[i], cases[i].modifier);
    EXPECT_EQ(keyCode(cases[i].modifier), cases[i].code);
    EXPECT_EQ(glyph(cases[i].modifier), cases[i].glyph);
    EXPECT_EQ(eventFlag(cases[i].modifier), cases[i].flag);
  }
}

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
  const Case cases[] = {
      {"missionControl",
       MirrorShortcut::missionControl(),
       {M::control},
       126,
       "⌃↑",
       "⌃⇧⌘↑",
       "59↓ 126↓ 126↑ 59↑"},
      {"switchApps", MirrorShortcut::switchApps(), {M::command}, 48, "⌘⇥", "⌃⇧⌘⇥", "55↓ 48↓ 48↑ 55↑"},
      {"spotlight", MirrorShortcut::spotlight(), {M::command}, 49, "⌘␣", "⌃⇧⌘␣", "55↓ 49↓ 49↑ 55↑"},
      {"hideApp", MirrorShortcut::hideApp(), {M::command}, 4, "⌘H", "⌃⇧⌘H", "55↓ 4↓ 4↑ 55↑"},
      {"quitApp", MirrorShortcut::quitApp(), {M::command}, 12, "⌘Q", std::nullopt, "55↓ 12↓ 12↑ 55↑"},
      {"lockScreen",
       MirrorShortcut::lockScreen(),
       {M::control, M::command},
       12,
       "⌃⌘Q",
       std::nullopt,
       "59↓ 55↓ 12↓ 12↑ 55↑ 59↑"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shortcut.modifiers, c.modifiers);
    EXPECT_EQ(c.shortcut.key, c.key);
    EXPECT_EQ(c.shortcut.title(), c.title);
    EXPECT_EQ(c.shortcut.localTriggerTitle(), c.localTriggerTitle);
    EXPECT_EQ(describe(c.shortcut.inputEvents()), c.inputEvents);
  }
  EXPECT_EQ(MirrorShortcut::localTriggers(),
            (std::array{MirrorShortcut::missionControl(), MirrorShortcut::switchApps(),
                        MirrorShortcut::spotlight(), MirrorShortcut::hideApp()}));
}

TEST(MirrorShortcut, KeyLabels) {
  const std::pair<std::uint16_t, std::optional<std::string>> cases[] = {
      {48, "⇥"},
      {49, "␣"},
      {53, "⎋"},
      {123, "←"},
      {124, "→"},
      {125, "↓"},
      {126, "↑"},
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
  const MirrorShortcut digit{{MirrorModifier::command}, 18};
  EXPECT_EQ(digit.title(), std::nullopt);
  EXPECT_EQ(digit.localTriggerTitle(), std::nullopt);
  // Only the four listed shortcuts have a local trigger, even with a labelled key.
  const MirrorShortcut optionH{{MirrorModifier::option}, 4};
  EXPECT_EQ(optionH.title(), "⌥H");
  EXPECT_EQ(optionH.localTriggerTitle(), std::nullopt);
}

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
    std::vector<std::uint16_t> held;
    std::string events;
  };
  const Case cases[] = {
      {"hideApp from its local trigger", MirrorShortcut::hideApp(), {55, 56, 59}, "56↑ 59↑ 4↓ 4↑ 56↓ 59↓"},
      {"missionControl from its local trigger",
       MirrorShortcut::missionControl(),
       {55, 56, 59},
       "55↑ 56↑ 126↓ 126↑ 55↓ 56↓"},
      {"nothing held is the plain sequence", MirrorShortcut::lockScreen(), {}, "59↓ 55↓ 12↓ 12↑ 55↑ 59↑"},
      {"a right-hand key counts as the modifier", MirrorShortcut::lockScreen(), {54}, "59↓ 12↓ 12↑ 59↑"},
      {"both sides of an unwanted modifier",
       MirrorShortcut::spotlight(),
       {56, 60},
       "56↑ 60↑ 55↓ 49↓ 49↑ 55↑ 56↓ 60↓"},
      {"non-modifier codes are ignored", MirrorShortcut::quitApp(), {57, 0, 63}, "55↓ 12↓ 12↑ 55↑"},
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

TEST(MirrorShortcut, EqualityAndHashFollowModifierOrderAndKey) {
  using M = MirrorModifier;
  const MirrorShortcut controlCommandQ{{M::control, M::command}, 12};
  const MirrorShortcut commandControlQ{{M::command, M::control}, 12};
  EXPECT_EQ(controlCommandQ, MirrorShortcut::lockScreen());
  EXPECT_NE(commandControlQ, MirrorShortcut::lockScreen());
  EXPECT_NE(MirrorShortcut::quitApp(), MirrorShortcut::hideApp());
  EXPECT_EQ(std::hash<MirrorShortcut>{}(controlCommandQ),
            std::hash<MirrorShortcut>{}(MirrorShortcut::lockScreen()));

  const std::unordered_set<MirrorShortcut> shortcuts{
      MirrorShortcut::missionControl(), MirrorShortcut::switchApps(),
      MirrorShortcut::spotlight(),      MirrorShortcut::hideApp(),
      MirrorShortcut::quitApp(),        MirrorShortcut::lockScreen(),
      MirrorShortcut::lockScreen(),     commandControlQ};
  EXPECT_EQ(shortcuts.size(), 7u);
  EXPECT_TRUE(shortcuts.contains(controlCommandQ));
}

}  // namespace
}  // namespace velmoria
