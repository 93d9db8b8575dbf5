/*
 * Writes two digits per byte, high half first, so 0x0A becomes "0a" and empty input gives empty
 * text.
 */
#include "VelmoriaMirror/Support/HexString.h"

namespace velmoria {

std::string hexString(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace velmoria
