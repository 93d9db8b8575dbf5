#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "VelmoriaMirror/Clipboard/ClipboardPNGHeader.h"
#include "VelmoriaMirror/Clipboard/ClipboardPNGStructure.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardFormat.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"

namespace velmoria {

namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature, then the header chunk: its length (13), "IHDR" and 13 bytes
// of data, whose first eight are the width and the height.
constexpr std::uint8_t headerChunkStart[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
constexpr std::size_t headerEnd = 8 + 8 + 13 + 4;

// The file's own claim of its size, from the header chunk's bytes, before
// any decoder reads them; none when the file does not start with a PNG
// signature and an intact 13-byte header chunk (its CRC checked, as a
// decoder reading the header would).
std::optional<ClipboardPNGHeader> declaredHeader(ByteView data) {
  if (data.size() < headerEnd || !std::equal(std::begin(signature), std::end(signature), data.begin()) ||
      !std::equal(std::begin(headerChunkStart), std::end(headerChunkStart), data.begin() + 8)) {
    return std::nullopt;
  }
  const uLong computed = crc32(0L, data.data() + 12, 4 + 13);
  const std::uint32_t stored = std::uint32_t{data[29]} << 24 | std::uint32_t{data[30]} << 16 |
                               std::uint32_t{data[31]} << 8 | std::uint32_t{data[32]};
  if (computed != stored) return std::nullopt;
  return ClipboardPNGHeader::read(data);
}

// What libpng reads from; touched only through these plain fields, so that
// libpng's longjmp out of its C frames skips no destructor of ours.
struct MemoryInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > input->size - input->offset) png_error(png, "read past the end of the data");
  std::memcpy(out, input->data + input->offset, length);
  input->offset += length;
}

// libpng reports through these; a returning error handler makes libpng
// longjmp back to decodeFully's setjmp. Nothing is printed.
void quietError(png_structp, png_const_charp) {}
void quietWarning(png_structp, png_const_charp) {}

// Reads and unfilters every row of every pass, then the chunks after the
// image, through libpng's own reader, into `row` (one row at a time). libpng
// reports an error by a longjmp back to the setjmp here: this frame holds
// nothing with a destructor, and nothing it changes after setjmp is read
// after the jump.
bool readEveryRow(MemoryInput& input, std::vector<png_byte>& row) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &quietError, &quietWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // The area was checked before: the limit that applies is ours (16,777,216
  // pixels), not libpng's default of a million pixels a side.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, &input, &readFromMemory);
  png_read_info(png, info);
  png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row.resize(png_get_rowbytes(png, info));
  const png_uint_32 height = png_get_image_height(png, info);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool decodeFully(ByteView data) {
  MemoryInput input{data.data(), data.size(), 0};
  std::vector<png_byte> row;
  return readEveryRow(input, row);
}

}  // namespace

void clipboardImageFits(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1) throw MirrorClipboardRejection::denied();
  if (width > MirrorClipboardValue::maxPixels / height) throw MirrorClipboardRejection::tooLarge();
}

void verifyClipboardPNG(ByteView data) {
  if (data.size() > maxBytes(MirrorClipboardFormat::png)) throw MirrorClipboardRejection::tooLarge();
  // Framing first: a decoder sizes its chunk buffers from the length fields
  // before it finds that the data is not there.
  if (!clipboardPNGIsOneCompleteImage(data)) throw MirrorClipboardRejection::denied();
  // The area the file claims is settled before anything inflates or decodes
  // the image data.
  const std::optional<ClipboardPNGHeader> header = declaredHeader(data);
  if (!header) throw MirrorClipboardRejection::denied();
  clipboardImageFits(header->width, header->height);
  if (!clipboardPNGStructureValid(data)) throw MirrorClipboardRejection::denied();
  if (!decodeFully(data)) throw MirrorClipboardRejection::denied();
}

}  // namespace velmoria
