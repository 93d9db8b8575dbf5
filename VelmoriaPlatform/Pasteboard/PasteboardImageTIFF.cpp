#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImageReaders.h"

namespace velmoria::platform {

namespace {

// The file in memory, read through libtiff's client procedures.
struct MemoryFile {
  ByteView data;
  toff_t offset = 0;
};

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): libtiff's read procedure
tmsize_t readFile(thandle_t handle, void* buffer, tmsize_t size) {
  auto& file = *static_cast<MemoryFile*>(handle);
  if (size <= 0 || file.offset >= file.data.size()) return 0;
  const auto count = std::min<toff_t>(static_cast<toff_t>(size), file.data.size() - file.offset);
  std::memcpy(buffer, file.data.data() + file.offset, count);
  file.offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeFile(thandle_t, void*, tmsize_t) {
  return 0;
}

// Offsets before the start wrap around to a place past the end, where
// reading finds nothing.
toff_t seekFile(thandle_t handle, toff_t offset, int whence) {
  auto& file = *static_cast<MemoryFile*>(handle);
  const toff_t base = whence == SEEK_CUR ? file.offset : whence == SEEK_END ? file.data.size() : 0;
  file.offset = base + offset;
  return file.offset;
}

int closeFile(thandle_t) {
  return 0;
}

toff_t sizeOfFile(thandle_t handle) {
  return static_cast<MemoryFile*>(handle)->data.size();
}

int mapFile(thandle_t, void**, toff_t*) {
  return 0;
}

void unmapFile(thandle_t, void*, toff_t) {}

// libtiff's complaints go nowhere: a file it cannot read gives no picture.
int ignore(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct OptionsRelease {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct TiffRelease {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

}  // namespace

PasteboardImage::Reading readTIFF(ByteView data, std::uint64_t maxPixels) {
  const std::unique_ptr<TIFFOpenOptions, OptionsRelease> options(TIFFOpenOptionsAlloc());
  if (!options) return {};
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), ignore, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore, nullptr);
  MemoryFile file{data};
  // Reads the header and the first directory ("m": no mapping of the file).
  const std::unique_ptr<TIFF, TiffRelease> tiff(TIFFClientOpenExt("clipboard", "rm", &file, readFile,
                                                                  writeFile, seekFile, closeFile, sizeOfFile,
                                                                  mapFile, unmapFile, options.get()));
  if (!tiff) return {};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
    return {};
  PasteboardImage::Reading reading{pictureSize(width, height), std::nullopt};
  if (!pictureFits(*reading.size, maxPixels)) return reading;

  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // Stops at the first error, such as a strip that a truncated file lacks.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
    return reading;
  PasteboardImage picture{width, height, Bytes(raster.size() * 4)};
  std::uint8_t* out = picture.rgba.data();
  for (const std::uint32_t pixel : raster) {
    const std::uint32_t alpha = TIFFGetA(pixel);
    // libtiff multiplies the colours by alpha whatever the file holds.
    const auto straight = [alpha](std::uint32_t colour) {
      if (alpha == 0 || alpha == 255) return static_cast<std::uint8_t>(colour);
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (colour * 255 + alpha / 2) / alpha));
    };
    *out++ = straight(TIFFGetR(pixel));
    *out++ = straight(TIFFGetG(pixel));
    *out++ = straight(TIFFGetB(pixel));
    *out++ = static_cast<std::uint8_t>(alpha);
  }
  reading.picture = std::move(picture);
  return reading;
}

}  // namespace velmoria::platform
