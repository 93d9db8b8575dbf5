#include "VelmoriaMirror/Support/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace velmoria {

namespace {

// A character iterator over `text` (UTF-8, indexes in bytes). It reads
// `text` in place, so `text` must outlive it. Made per use: the texts are
// short and rarely cut, and a fresh iterator needs no sharing across threads.
std::unique_ptr<icu::BreakIterator> charactersOf(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("text too long for character iteration");
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  icu::LocalUTextPointer utf8(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
  if (U_SUCCESS(status) && iterator) iterator->setText(utf8.getAlias(), status);  // keeps a shallow clone
  if (U_FAILURE(status) || !iterator) {
    throw std::runtime_error(std::string("ICU character iteration failed: ") + u_errorName(status));
  }
  return iterator;
}

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Length of the well-formed sequence at the front of `bytes`, or the negated
// length of its maximal ill-formed subpart (at least 1 byte).
std::ptrdiff_t sequenceAt(const std::uint8_t* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // no overlongs
    if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // no overlongs
    if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= available) return -static_cast<std::ptrdiff_t>(index);
    const unsigned char low = index == 1 ? secondLow : 0x80;
    const unsigned char high = index == 1 ? secondHigh : 0xBF;
    if (!inRange(bytes[index], low, high)) return -static_cast<std::ptrdiff_t>(index);
  }
  return static_cast<std::ptrdiff_t>(length);
}

}  // namespace

std::string cutToBytes(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // Whether a character ends at a position depends on what precedes it and
  // on the one code point that starts there; a little more is plenty.
  constexpr std::size_t lookahead = 64;
  const std::string_view window =
      text.substr(0, text.size() - maxBytes > lookahead ? maxBytes + lookahead : text.size());
  const auto iterator = charactersOf(window);
  std::size_t cut = 0;
  for (std::int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE;
       boundary = iterator->next()) {
    if (static_cast<std::size_t>(boundary) > maxBytes) break;
    cut = static_cast<std::size_t>(boundary);
  }
  return std::string(text.substr(0, cut));
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  std::vector<std::string_view> clusters;
  if (text.empty()) return clusters;
  const auto iterator = charactersOf(text);
  std::size_t start = 0;
  for (std::int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE;
       boundary = iterator->next()) {
    const auto end = static_cast<std::size_t>(boundary);
    clusters.push_back(text.substr(start, end - start));
    start = end;
  }
  return clusters;
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t index = 0;
  while (index < text.size()) {
    const std::ptrdiff_t length = sequenceAt(bytes + index, text.size() - index);
    if (length < 0) return false;
    index += static_cast<std::size_t>(length);
  }
  return true;
}

std::string decodeLossy(ByteView bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const std::ptrdiff_t length = sequenceAt(bytes.data() + index, bytes.size() - index);
    if (length > 0) {
      text.append(reinterpret_cast<const char*>(bytes.data() + index), static_cast<std::size_t>(length));
      index += static_cast<std::size_t>(length);
    } else {
      text.append(replacement);
      index += static_cast<std::size_t>(-length);
    }
  }
  return text;
}

std::string decodeLossy(std::string_view text) {
  return decodeLossy(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace velmoria
