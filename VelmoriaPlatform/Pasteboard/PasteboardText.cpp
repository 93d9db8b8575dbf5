/*
 * Picks the text target to ask an owner for and converts text bytes to UTF-8, or from UTF-8 to
 * Latin-1. preferredTarget chooses among the offered types; decode goes by the type that came with
 * the data. Latin-1 is the fallback because each of its bytes stands for a character, so decoding
 * it cannot fail.
 */
#include "VelmoriaPlatform/Pasteboard/PasteboardText.h"

#include <algorithm>
#include <cctype>

#include "VelmoriaPlatform/Support/Utf8.h"

namespace velmoria::platform::PasteboardText {

namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  // tolower takes unsigned char values; a negative char would be out of its range.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

bool isUtf8Plain(std::string_view target) {
  return lower(target) == "text/plain;charset=utf-8";
}

std::string fromLatin1(const Bytes& data) {
  std::string text;
  text.reserve(data.size());
  for (const std::uint8_t byte : data) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      // Two bytes are enough up to 0xff: 0xe9 gives 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9.
      text.push_back(static_cast<char>(0xc0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
    }
  }
  return text;
}

}  // namespace

const std::vector<std::string>& readOrder() {
  static const std::vector<std::string> order{"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                              "text/plain"};
  return order;
}

std::optional<std::string> preferredTarget(const std::vector<std::string>& types) {
  for (const std::string& wanted : readOrder()) {
    const auto found = std::find_if(types.begin(), types.end(), [&](const std::string& type) {
      return wanted == "text/plain;charset=utf-8" ? isUtf8Plain(type) : type == wanted;
    });
    // The spelling found in types is returned, since the charset target matches in any letter case
    // but atom names are case-sensitive.
    if (found != types.end()) return *found;
  }
  return std::nullopt;
}

std::optional<std::string> decode(std::string_view type, const Bytes& data) {
  if (type == "UTF8_STRING" || isUtf8Plain(type)) return std::string(data.begin(), data.end());
  if (type == "STRING") return fromLatin1(data);
  if (type == "COMPOUND_TEXT") {
    // Without an escape sequence compound text is ASCII and the right half
    // of Latin-1; other character sets are not read.
    if (std::find(data.begin(), data.end(), 0x1b) != data.end()) return std::nullopt;
    return fromLatin1(data);
  }
  if (isValidUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
    return std::string(data.begin(), data.end());
  return fromLatin1(data);
}

Bytes latin1(std::string_view utf8) {
  Bytes data;
  data.reserve(utf8.size());
  forEachScalar(utf8, [&](char32_t scalar) {
    // U+00E9 becomes the byte 0xe9, U+20AC becomes '?'.
    data.push_back(scalar <= 0xff ? static_cast<std::uint8_t>(scalar) : static_cast<std::uint8_t>('?'));
  });
  return data;
}

}  // namespace velmoria::platform::PasteboardText
