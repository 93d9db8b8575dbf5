#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"

#include <png.h>

#include <cstring>
#include <memory>

#include "VelmoriaMirror/Clipboard/ClipboardPNGStructure.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardFormat.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"

namespace velmoria {

namespace {

// libpng's simplified reader over the file in memory. libpng catches its own
// errors inside its C frames (no longjmp crosses ours); we only see results.
class PngImageSource {
 public:
  explicit PngImageSource(ByteView data) {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
    opened_ = png_image_begin_read_from_memory(&image_, data.data(), data.size()) != 0;
  }
  ~PngImageSource() { png_image_free(&image_); }
  PngImageSource(const PngImageSource&) = delete;
  PngImageSource& operator=(const PngImageSource&) = delete;

  bool opened() const { return opened_; }
  std::uint32_t width() const { return image_.width; }
  std::uint32_t height() const { return image_.height; }

  // Decodes every pixel into a buffer that is dropped afterwards. Only call
  // once the area has been checked: the buffer is width × height × channels.
  bool decodeFully() {
    // 8-bit samples in the file's own channels, palettes expanded: the
    // smallest output that still makes libpng read and unfilter every row.
    image_.format &= ~(PNG_FORMAT_FLAG_COLORMAP | PNG_FORMAT_FLAG_LINEAR);
    const std::uint64_t rowBytes = std::uint64_t{image_.width} * PNG_IMAGE_SAMPLE_CHANNELS(image_.format);
    const std::uint64_t size = rowBytes * image_.height;
    const auto pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    return png_image_finish_read(&image_, nullptr, pixels.get(), static_cast<png_int_32>(rowBytes),
                                 nullptr) != 0;
  }

 private:
  png_image image_;
  bool opened_ = false;
};

}  // namespace

void clipboardImageFits(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1) throw MirrorClipboardRejection::denied();
  if (width > MirrorClipboardValue::maxPixels / height) throw MirrorClipboardRejection::tooLarge();
}

void verifyClipboardPNG(ByteView data) {
  if (data.size() > maxBytes(MirrorClipboardFormat::png)) throw MirrorClipboardRejection::tooLarge();
  // Framing first: libpng sizes its chunk buffers from the length fields
  // before it finds that the data is not there.
  if (!clipboardPNGIsOneCompleteImage(data)) throw MirrorClipboardRejection::denied();
  // libpng checks the signature and reads the header and the chunks before the image data.
  PngImageSource source(data);
  if (!source.opened()) throw MirrorClipboardRejection::denied();
  // The area is settled before anything inflates or decodes the image data.
  clipboardImageFits(source.width(), source.height());
  if (!clipboardPNGStructureValid(data)) throw MirrorClipboardRejection::denied();
  if (!source.decodeFully()) throw MirrorClipboardRejection::denied();
}

}  // namespace velmoria
