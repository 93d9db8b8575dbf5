#pragma once

// Byte strings for tests: known vectors written as hex, and runs of counting
// bytes that make every position of a key or identifier tell apart.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::testsupport {

// "0aff" → {0x0a, 0xff}; a trailing odd digit is ignored.
inline Bytes fromHex(std::string_view hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// `count` bytes counting up from `first` (wrapping at 0xff).
inline Bytes sequence(std::uint8_t first, std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

}  // namespace velmoria::testsupport
