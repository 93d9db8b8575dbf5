#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "VelmoriaMirror/Wire/MirrorWire.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// Reads big-endian fields from the front of a payload. Every read past the
// end throws MirrorWire::Malformed.
class ByteReader {
 public:
  explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }
  bool atEnd() const { return remaining() == 0; }

  std::uint8_t u8() { return take(1)[0]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(readUnsigned(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(readUnsigned(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() { return readUnsigned(8); }
  // The IEEE-754 bit pattern as it is: NaN and infinities included.
  double f64() { return std::bit_cast<double>(u64()); }

  ByteView take(std::size_t count) {
    if (count > remaining()) throw MirrorWire::Malformed();
    const ByteView part = bytes_.subspan(position_, count);
    position_ += count;
    return part;
  }
  Bytes takeBytes(std::size_t count) {
    const ByteView part = take(count);
    return Bytes(part.begin(), part.end());
  }
  ByteView rest() { return take(remaining()); }

  // For layouts of fixed size: bytes left over are malformed.
  void expectEnd() const {
    if (!atEnd()) throw MirrorWire::Malformed();
  }

 private:
  std::uint64_t readUnsigned(std::size_t width) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : take(width)) value = (value << 8) | byte;
    return value;
  }

  ByteView bytes_;
  std::size_t position_ = 0;
};

}  // namespace velmoria
