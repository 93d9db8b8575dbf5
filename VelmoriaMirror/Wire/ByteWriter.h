/*
 * Appends fields in call order to a byte buffer that the caller owns, with neither padding nor
 * tags, so a reader must take them in the same order and widths.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// Appends big-endian fields to a frame under construction.
class ByteWriter {
 public:
  // Only a reference is kept, so `out` must outlive the writer; bytes already in it are left out
  // of size().
  explicit ByteWriter(Bytes& out) : out_(out), start_(out.size()) {}

  // The bytes written through this writer so far.
  std::size_t size() const { return out_.size() - start_; }

  void u8(std::uint8_t value) { out_.push_back(value); }
  void boolean(bool value) { out_.push_back(value ? 1 : 0); }
  void u16(std::uint16_t value) { writeUnsigned(value, 2); }
  void u32(std::uint32_t value) { writeUnsigned(value, 4); }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void f64(double value) { writeUnsigned(std::bit_cast<std::uint64_t>(value), 8); }
  void bytes(ByteView value) { out_.insert(out_.end(), value.begin(), value.end()); }
  void text(std::string_view value) { out_.insert(out_.end(), value.begin(), value.end()); }

 private:
  void writeUnsigned(std::uint64_t value, int width) {
    // The highest byte goes first: 0x1234 at width 2 is shifted by 8, then 0, giving 0x12, 0x34.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
      out_.push_back(static_cast<std::uint8_t>(value >> shift));
  }

  Bytes& out_;
  std::size_t start_;
};

}  // namespace velmoria
