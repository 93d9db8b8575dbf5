/*
 * Decodes UTF-8 in steps, each giving a scalar or the length of an ill-formed stretch. The
 * validity check and the lossy decoding both advance by that length, which is at least 1, so their
 * loops end.
 */
#include "VelmoriaPlatform/Support/Utf8.h"

namespace velmoria::platform {

namespace {

bool inRange(std::uint8_t byte, std::uint8_t low, std::uint8_t high) {
  return byte >= low && byte <= high;
}

}  // namespace

Utf8Step decodeUtf8Step(ByteView bytes) {
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t scalar = 0;
  // The second byte's range carries the rules against overlongs, surrogates
  // and values above U+10FFFF; every later byte is a plain continuation.
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    scalar = lead & 0x0F;
    // E0 A0 80 is U+0800, the first scalar that needs three bytes; ED A0 80 would be the surrogate
    // U+D800.
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    scalar = lead & 0x07;
    // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= bytes.size()) return {std::nullopt, index};
    const std::uint8_t low = index == 1 ? secondLow : 0x80;
    const std::uint8_t high = index == 1 ? secondHigh : 0xBF;
    // The byte that does not fit is left out of the length, since it may start a sequence itself:
    // E2 82 41 gives a stretch of 2, then "A".
    if (!inRange(bytes[index], low, high)) return {std::nullopt, index};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    scalar = (scalar << 6) | (bytes[index] & 0x3F);
  }
  return {scalar, length};
}

bool isValidUtf8(std::string_view text) {
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const Utf8Step step = decodeUtf8Step(bytes.subspan(index));
    if (!step.scalar) return false;
    index += step.length;
  }
  return true;
}

std::string decodeLossy(ByteView bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  // Enough for well-formed input, but not a limit: a single bad byte grows to the three of the
  // replacement.
  text.reserve(bytes.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const Utf8Step step = decodeUtf8Step(bytes.subspan(index));
    if (step.scalar) {
      text.append(reinterpret_cast<const char*>(bytes.data() + index), step.length);
    } else {
      text.append(replacement);
    }
    index += step.length;
  }
  return text;
}

std::string decodeLossy(std::string_view text) {
  return decodeLossy(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace velmoria::platform
