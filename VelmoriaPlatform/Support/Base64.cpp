/*
 * Turns bytes into Base64 text and back, through 24-bit groups that hold three bytes or four 6-bit
 * digits. The encoder looks its digits up in an alphabet string, the decoder in a 256-entry table
 * built from that alphabet at compile time. Decoding gives all the bytes or none: one bad
 * character drops what was read before it.
 */
#include "VelmoriaPlatform/Support/Base64.h"

#include <array>

namespace velmoria::platform {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Digit values end at 63, so this cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable makeDecodeTable(bool url) {
  DecodeTable table{};
  for (auto& entry : table) entry = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kStandard[i])] = i;
  if (url) {
    table['-'] = 62;
    table['_'] = 63;
  }
  return table;
}
constexpr DecodeTable kStandardDecode = makeDecodeTable(false);
constexpr DecodeTable kUrlDecode = makeDecodeTable(true);

}  // namespace

std::string base64Encode(ByteView bytes, Base64Options options) {
  const char* alphabet = options.alphabet == Base64Options::Alphabet::url ? kUrl : kStandard;
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    text.push_back(alphabet[(group >> 18) & 0x3F]);
    text.push_back(alphabet[(group >> 12) & 0x3F]);
    text.push_back(alphabet[(group >> 6) & 0x3F]);
    text.push_back(alphabet[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left makes two characters, two bytes make three, with zeros for the missing low
    // bits. The single byte 0x4D splits into 19 and 16, so "TQ", then "==" when padded.
    const std::uint32_t group = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text.push_back(alphabet[(group >> 18) & 0x3F]);
    text.push_back(alphabet[(group >> 12) & 0x3F]);
    if (rest == 2) text.push_back(alphabet[(group >> 6) & 0x3F]);
    if (options.padded) text.append(3 - rest, '=');
  }
  return text;
}

std::optional<Bytes> base64Decode(std::string_view given, Base64Options options) {
  std::string completed;
  std::string_view text = given;
  if (!options.padded && given.size() % 4 != 0) {
    // A remainder of one character gets three "=" and is still refused: only two count as padding,
    // and the third fails the table lookup.
    completed.assign(given);
    completed.append(4 - given.size() % 4, '=');
    text = completed;
  }
  if (text.size() % 4 != 0) return std::nullopt;
  const DecodeTable& decode = options.alphabet == Base64Options::Alphabet::url ? kUrlDecode : kStandardDecode;
  std::size_t padding = 0;
  // The length is a multiple of four by now, so text that is not empty has a second to last
  // character.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t digits = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint8_t value = 0;
      // Padding places add zero bits, while a "=" in an earlier place is looked up and found
      // invalid. "TQ==" gives the group 0x4D0000, of which only the top byte is kept.
      if (j < digits) {
        value = decode[static_cast<unsigned char>(text[i + j])];
        if (value == kInvalid) return std::nullopt;
      }
      group = (group << 6) | value;
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (digits > 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (digits > 3) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

}  // namespace velmoria::platform
