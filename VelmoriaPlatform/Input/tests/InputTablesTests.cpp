/*
 * Pins Mac key codes and characters to the X keysyms they must give, and scroll distances to the
 * wheel steps they must complete, without connecting to a display. The key code tests mostly go
 * through firstKeysym, so they compare the preferred keysym; two checks look at the end of the
 * list for the fallback. The wheel test is one running sequence on a single accumulator, so each
 * expectation depends on what the calls before it left carried.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "VelmoriaPlatform/Input/MacKeySymbols.h"
#include "VelmoriaPlatform/Input/WheelAccumulator.h"

namespace velmoria::platform {
namespace {

// An empty list becomes 0, so a table row that expects 0 states that the key code has no keysym.
std::uint32_t firstKeysym(std::uint16_t macKeyCode) {
  const auto keysyms = keysymsForMacKeyCode(macKeyCode);
  return keysyms.empty() ? 0 : keysyms.front();
}

TEST(MacKeySymbolsTests, KeyCodesPostTheirKeysyms) {
  const std::pair<std::uint16_t, std::uint32_t> cases[] = {
      {0, 'a'},         {11, 'b'},        {6, 'z'},     {18, '1'},     {29, '0'},     {50, '`'},
      {42, '\\'},       {36, 0xff0d},     {48, 0xff09}, {49, ' '},     {51, 0xff08},  {53, 0xff1b},
      {117, 0xffff},    {114, 0xff63},    {55, 0xffeb}, {54, 0xffec},  {59, 0xffe3},  {62, 0xffe4},
      {58, 0xffe9},     {61, 0xffea},     {56, 0xffe1}, {60, 0xffe2},  {57, 0xffe5},  {122, 0xffbe},
      {111, 0xffc9},    {105, 0xffca},    {90, 0xffd1}, {123, 0xff51}, {126, 0xff52}, {116, 0xff55},
      {121, 0xff56},    {82, 0xffb0},     {92, 0xffb9}, {76, 0xff8d},  {71, 0xff7f},  {72, 0x1008ff13},
      {73, 0x1008ff11}, {74, 0x1008ff12}, {63, 0},      {127, 0},      {200, 0},
  };
  for (const auto& [code, keysym] : cases) EXPECT_EQ(firstKeysym(code), keysym) << code;
  // Right-hand modifiers fall back on the left ones, never on another key.
  EXPECT_EQ(keysymsForMacKeyCode(54).back(), 0xffebu);
  EXPECT_EQ(keysymsForMacKeyCode(61).back(), 0xffe9u);
}

TEST(MacKeySymbolsTests, EveryLetterOfTheLetterTableTypesThatLetter) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  // Runs parallel to `letters`: index 1 pairs code 11 with 'b'. The loop is bounded by `letters`,
  // so both must keep 26 entries.
  const std::uint16_t codes[] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                 45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
  for (std::size_t index = 0; index < letters.size(); ++index) {
    EXPECT_EQ(firstKeysym(codes[index]), static_cast<std::uint32_t>(letters[index])) << letters[index];
  }
}

TEST(MacKeySymbolsTests, CharactersBecomeLatin1OrUnicodeKeysyms) {
  EXPECT_EQ(keysymForCharacter(U'a'), 'a');
  EXPECT_EQ(keysymForCharacter(U'\u00e9'), 0xe9u);
  // With no older keysym of its own, a character gets 0x1000000 plus its code point: 0x4e2d gives
  // 0x1004e2d.
  EXPECT_EQ(keysymForCharacter(U'\u4e2d'), 0x1004e2du);
  EXPECT_EQ(keysymForCharacter(U'\u20ac'), 0x20acu);  // EuroSign, as keymaps name it
  EXPECT_EQ(keysymForCharacter(U'\u041f'), 0x6f0u);   // Cyrillic_PE
  EXPECT_EQ(keysymForCharacter(U'\U0001F600'), 0x101f600u);
  EXPECT_EQ(keysymForCharacter(U'\n'), 0xff0du);
  EXPECT_EQ(keysymForCharacter(U'\t'), 0xff09u);
  EXPECT_EQ(keysymForCharacter(U'\x07'), std::nullopt);
  EXPECT_EQ(keysymForCharacter(U'\x7f'), std::nullopt);
  EXPECT_EQ(keysymForCharacter(U'\x85'), std::nullopt);
  // A lone surrogate and a value just past the last code point, 0x10ffff, are not characters.
  EXPECT_EQ(keysymForCharacter(0xd800), std::nullopt);
  EXPECT_EQ(keysymForCharacter(0x110000), std::nullopt);
}

TEST(WheelAccumulatorTests, WholeStepsWithTheRestCarried) {
  WheelAccumulator wheel(10);
  EXPECT_EQ(wheel.add(0, 4), (WheelAccumulator::Steps{0, 0}));
  EXPECT_EQ(wheel.add(0, 4), (WheelAccumulator::Steps{0, 0}));
  EXPECT_EQ(wheel.add(0, 4), (WheelAccumulator::Steps{0, 1}));  // 12: one step, 2 carried
  // The 2 carried vertically cancels against -2, while -25 makes two steps left and leaves -5.
  EXPECT_EQ(wheel.add(-25, -2), (WheelAccumulator::Steps{-2, 0}));
  EXPECT_EQ(wheel.add(-5, 0), (WheelAccumulator::Steps{-1, 0}));  // -5 carried plus -5
  wheel.reset();
  EXPECT_EQ(wheel.add(0, 9), (WheelAccumulator::Steps{0, 0}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(wheel.add(nan, std::numeric_limits<double>::infinity()), (WheelAccumulator::Steps{0, 0}));
  EXPECT_EQ(wheel.add(0, 1), (WheelAccumulator::Steps{0, 1})) << "the carried 9 survived";
  // The 1e9 pixels are 1e8 steps of 10, cut to the bound in takeSteps.
  EXPECT_EQ(wheel.add(0, 1e9).vertical, 1000) << "one call makes at most 1000 clicks";
}

}  // namespace
}  // namespace velmoria::platform
