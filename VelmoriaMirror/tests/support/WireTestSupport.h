#pragma once

// Helpers for the wire tests: frames from hex text, and readable messages in
// test failures.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string_view>

#include "VelmoriaMirror/Support/HexString.h"
#include "VelmoriaMirror/Wire/MirrorWire.h"

namespace velmoria {

// Bytes from hex text; spaces are ignored ("00 00 00 01 05").
inline Bytes hexBytes(std::string_view text) {
  Bytes bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  return bytes;
}

// A frame of `type` around `payload`, with the length field it should have.
inline Bytes frameOf(std::uint8_t type, ByteView payload) {
  const std::size_t length = payload.size() + 1;
  Bytes frame{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
              static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), type};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

inline Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes all;
  for (const ByteView part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A message shows as its case and its frame, shortened.
inline void PrintTo(const MirrorMessage& message, std::ostream* out) {
  const Bytes frame = MirrorWire::encode(message);
  const std::size_t shown = std::min<std::size_t>(frame.size(), 48);
  *out << "message#" << message.value.index() << " [" << hexString(ByteView(frame.data(), shown))
       << (shown < frame.size() ? "..." : "") << "] (" << frame.size() << " bytes)";
}

}  // namespace velmoria
