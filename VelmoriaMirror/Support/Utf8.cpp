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

}  // namespace velmoria
