#include "VelmoriaMirror/Clipboard/ClipboardPNGImageData.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <limits>

namespace velmoria {

namespace {

class InflateStream {
 public:
  InflateStream() { ready_ = inflateInit(&stream_) == Z_OK; }
  ~InflateStream() {
    if (ready_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

bool clipboardPNGImageDataValid(ByteView compressed, std::span<const ClipboardPNGRows> layout) {
  if (compressed.size() > std::numeric_limits<uInt>::max()) return false;
  InflateStream inflater;
  if (!inflater.ready()) return false;
  z_stream& stream = inflater.stream();
  stream.next_in = const_cast<Bytef*>(compressed.data());  // zlib does not write its input
  stream.avail_in = static_cast<uInt>(compressed.size());

  std::array<Bytef, 16'384> buffer;
  std::uint64_t produced = 0;  // bytes inflated so far
  std::uint64_t rowStart = 0;  // where the next scan line starts in the inflated stream
  std::size_t pass = 0;
  std::uint64_t rowInPass = 0;
  for (;;) {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::uint64_t made = buffer.size() - stream.avail_out;
    const std::uint64_t bufferStart = produced;
    produced += made;
    // Only the first byte of each row is looked at; rows are found by arithmetic.
    while (rowStart < produced) {
      if (pass == layout.size()) return false;  // more data than the header allows
      if (buffer[rowStart - bufferStart] > 4) return false;
      rowStart += layout[pass].rowBytes;
      if (++rowInPass == layout[pass].rows) {
        ++pass;
        rowInPass = 0;
      }
    }
    if (result == Z_STREAM_END) {
      // Nothing may follow the stream, so it also ends within the last IDAT chunk.
      return stream.avail_in == 0 && pass == layout.size() && rowStart == produced;
    }
    if (result != Z_OK || made == 0) return false;
  }
}

}  // namespace velmoria
