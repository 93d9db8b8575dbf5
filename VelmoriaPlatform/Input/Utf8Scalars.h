#pragma once

#include <cstddef>
#include <string_view>

namespace velmoria::platform {

// Calls `visit` with each Unicode scalar of `utf8` in order. Ill-formed
// sequences (overlong forms, surrogates, values above U+10FFFF, truncated or
// stray bytes) are skipped a byte at a time.
template <class Visit>
void forEachScalar(std::string_view utf8, Visit&& visit) {
  std::size_t index = 0;
  while (index < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[index]);
    std::size_t length = 0;
    char32_t scalar = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      scalar = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2;
      scalar = lead & 0x1f;
      minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      scalar = lead & 0x0f;
      minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      scalar = lead & 0x07;
      minimum = 0x10000;
    } else {
      ++index;
      continue;
    }
    bool wellFormed = index + length <= utf8.size();
    for (std::size_t next = 1; wellFormed && next < length; ++next) {
      const auto byte = static_cast<unsigned char>(utf8[index + next]);
      if ((byte & 0xc0) != 0x80) wellFormed = false;
      scalar = (scalar << 6) | (byte & 0x3f);
    }
    if (wellFormed && (scalar < minimum || scalar > 0x10ffff || (scalar >= 0xd800 && scalar <= 0xdfff))) {
      wellFormed = false;
    }
    if (!wellFormed) {
      ++index;
      continue;
    }
    visit(scalar);
    index += length;
  }
}

}  // namespace velmoria::platform
