#include <string>
#include <unordered_map>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "VelmoriaMirror/Keys/MirrorKeyMap.h"

namespace velmoria::MirrorKeyMap {
namespace {

using CharacterTable = std::unordered_map<std::string, std::uint16_t>;

// Every Korean compatibility jamo is three bytes of UTF-8.
std::vector<std::string> jamo(std::string_view text) {
  std::vector<std::string> split;
  for (std::size_t i = 0; i + 3 <= text.size(); i += 3) split.emplace_back(text.substr(i, 3));
  return split;
}

constexpr std::string_view unshiftedSymbols = "1234567890-=[]\\;',./`";

const CharacterTable& letterTable() {
  static const CharacterTable table = [] {
    CharacterTable built;
    for (std::size_t i = 0; i < letters.size(); ++i)
      built.emplace(std::string(1, letters[i]), letterCodes[i]);
    return built;
  }();
  return table;
}

// A row of jamo and the Latin letters of the keys they sit on, in the same order.
struct JamoRow {
  std::string_view jamo;
  std::string_view latin;
};

// Each jamo takes the code of the Latin letter at the same position; a jamo
// whose letter had no code would be dropped rather than mapped to a guess.
void addJamo(CharacterTable& table, const JamoRow& row) {
  const std::vector<std::string> characters = jamo(row.jamo);
  const CharacterTable& letterCodesByName = letterTable();
  for (std::size_t i = 0; i < characters.size() && i < row.latin.size(); ++i) {
    const auto letter = letterCodesByName.find(std::string(1, row.latin[i]));
    if (letter == letterCodesByName.end()) {
      table.erase(characters[i]);
    } else {
      table.insert_or_assign(characters[i], letter->second);
    }
  }
}

const CharacterTable& unshiftedTable() {
  static const CharacterTable table = [] {
    CharacterTable built = letterTable();
    const std::string symbols = std::string(unshiftedSymbols) + " ";
    constexpr std::array<std::uint16_t, 22> symbolCodes{18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27,
                                                        24, 33, 30, 42, 41, 39, 43, 47, 44, 50, 49};
    static_assert(unshiftedSymbols.size() + 1 == symbolCodes.size());
    for (std::size_t i = 0; i < symbols.size(); ++i)
      built.insert_or_assign(std::string(1, symbols[i]), symbolCodes[i]);
    addJamo(built, {.jamo = "ㅂㅈㄷㄱㅅㅛㅕㅑㅐㅔㅁㄴㅇㄹㅎㅗㅓㅏㅣㅋㅌㅊㅍㅠㅜㅡ",
                    .latin = "qwertyuiopasdfghjklzxcvbnm"});
    return built;
  }();
  return table;
}

const CharacterTable& shiftedTable() {
  static const CharacterTable table = [] {
    CharacterTable built;
    for (std::size_t i = 0; i < letters.size(); ++i) {
      built.emplace(std::string(1, static_cast<char>(letters[i] - 'a' + 'A')), letterCodes[i]);
    }
    // Each shifted symbol sits on the key of the unshifted one at its position.
    constexpr std::string_view shiftedSymbols = "!@#$%^&*()_+{}|:\"<>?~";
    static_assert(shiftedSymbols.size() == unshiftedSymbols.size());
    const CharacterTable& unshifted = unshiftedTable();
    for (std::size_t i = 0; i < shiftedSymbols.size(); ++i) {
      built.insert_or_assign(std::string(1, shiftedSymbols[i]),
                             unshifted.at(std::string(1, unshiftedSymbols[i])));
    }
    addJamo(built, {.jamo = "ㅃㅉㄸㄲㅆㅒㅖ", .latin = "qwertop"});
    return built;
  }();
  return table;
}

// Canonically equivalent spellings of a character are the same character
// (U+037E GREEK QUESTION MARK is ";"). Without normalisation data only the
// exact spelling matches.
std::string canonical(std::string_view character) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(character);
  const icu::UnicodeString normalized =
      nfc->normalize(icu::UnicodeString::fromUTF8(
                         icu::StringPiece(character.data(), static_cast<int32_t>(character.size()))),
                     status);
  if (U_FAILURE(status)) return std::string(character);
  std::string result;
  normalized.toUTF8String(result);
  return result;
}

}  // namespace

std::optional<KeyStroke> keyStroke(std::string_view character) {
  // Every key of the tables is one code point, and so is anything that
  // normalises to one of them: a longer text can never match.
  constexpr std::size_t longestCodePoint = 4;
  if (character.empty() || character.size() > longestCodePoint) return std::nullopt;
  const std::string key = canonical(character);
  if (const auto found = unshiftedTable().find(key); found != unshiftedTable().end()) {
    return KeyStroke{found->second, false};
  }
  if (const auto found = shiftedTable().find(key); found != shiftedTable().end()) {
    return KeyStroke{found->second, true};
  }
  return std::nullopt;
}

}  // namespace velmoria::MirrorKeyMap
