#include <turbojpeg.h>

#include <memory>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImageReaders.h"

namespace velmoria::platform {

namespace {

struct HandleRelease {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

PasteboardImage::Reading readJPEG(ByteView data, std::uint64_t maxPixels) {
  const std::unique_ptr<void, HandleRelease> handle(tjInitDecompress());
  if (!handle) return {};
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourSpace = 0;
  // Reads the markers up to the first scan, not the image data.
  if (tjDecompressHeader3(handle.get(), data.data(), data.size(), &width, &height, &subsampling,
                          &colourSpace) != 0)
    return {};
  PasteboardImage::Reading reading{pictureSize(width, height), std::nullopt};
  if (!pictureFits(*reading.size, maxPixels)) return reading;
  PasteboardImage picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                          Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)};
  // Any warning refuses the picture: libjpeg fills in what a truncated file
  // lacks with grey and says so only by a warning. A progressive file may
  // hold only so many scans, each of which would decode the picture again.
  const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  if (tjDecompress2(handle.get(), data.data(), data.size(), picture.rgba.data(), width, 0, height, TJPF_RGBA,
                    flags) == 0) {
    reading.picture = std::move(picture);
  }
  return reading;
}

}  // namespace velmoria::platform
