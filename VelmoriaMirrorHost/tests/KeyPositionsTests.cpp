// The host's key tables against the viewer's: every key code a viewer sends
// for a keyboard usage lands somewhere on the host.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"
#include "VelmoriaPlatform/Input/MacKeyPositions.h"
#include "VelmoriaPlatform/Input/MacKeySymbols.h"

namespace velmoria {
namespace {

TEST(KeyPositionsTests, EveryKeyOfTheUsageTableHasOneOwnPositionAndAKeysymToFallBackOn) {
  std::map<std::string, std::uint16_t> owners;
  int keys = 0;
  for (std::uint16_t usage = 0; usage < 256; ++usage) {
    const auto code = MirrorKeyMap::keyCodeForUsage(usage);
    if (!code) continue;
    ++keys;
    const std::string name(platform::xkbKeyNameForMacKeyCode(*code));
    EXPECT_FALSE(platform::keysymsForMacKeyCode(*code).empty()) << "code " << *code;
    const bool functionKey13To20 = *code == 105 || *code == 107 || *code == 113 || *code == 106 ||
                                   *code == 64 || *code == 79 || *code == 80 || *code == 90;
    EXPECT_EQ(name.empty(), functionKey13To20) << "code " << *code;
    if (name.empty()) continue;
    const auto [owner, added] = owners.emplace(name, *code);
    EXPECT_TRUE(added || owner->second == *code)
        << name << " for codes " << owner->second << " and " << *code;
  }
  EXPECT_EQ(keys, 120);
}

}  // namespace
}  // namespace velmoria
