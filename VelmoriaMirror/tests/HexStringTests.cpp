/*
 * Checks that hexString writes two lowercase digits for each byte, keeping leading zeros, so 0x0F
 * becomes 0f.
 */
#include "VelmoriaMirror/Support/HexString.h"

#include <gtest/gtest.h>

namespace velmoria {
namespace {

TEST(HexString, LowercaseTwoDigitsPerByteWithoutSeparators) {
  EXPECT_EQ(hexString(Bytes{}), "");
  EXPECT_EQ(hexString(Bytes{0x00, 0x0F, 0xA0, 0xFF, 0x01}), "000fa0ff01");
  Bytes identifier(16, 0xAB);
  EXPECT_EQ(hexString(identifier), "abababababababababababababababab");
}

}  // namespace
}  // namespace velmoria
