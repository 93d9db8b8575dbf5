#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImageReaders.h"

namespace velmoria::platform {

namespace {

// The loader's name, and whether it reports every row it writes. The BMP
// loader hands back a picture whose missing rows are blank when its file
// ends early, so a row it never reported is a truncated file. The GIF loader
// reports only the first frame's rectangle, which may cover part of the
// canvas, but calls a truncated file an error.
struct Loader {
  const char* name;
  bool reportsEveryRow;
};

Loader loaderFor(PasteboardImage::Format format) {
  if (format == PasteboardImage::Format::bmp) return {"bmp", true};
  return {"gif", false};
}

// The BMP loader sizes a buffer by the info header's length and by the
// offset of the pixels before it finds whether the file holds them (4 GiB
// for a file of 60 bytes): both must lie within the file.
bool bmpFramingHolds(ByteView data) {
  if (data.size() < 18) return false;
  const auto little32 = [&](std::size_t at) {
    return std::uint64_t{data[at]} | std::uint64_t{data[at + 1]} << 8 | std::uint64_t{data[at + 2]} << 16 |
           std::uint64_t{data[at + 3]} << 24;
  };
  return little32(10) <= data.size() && 14 + little32(14) <= data.size();
}

// The file is handed in pieces of this size, so that feeding stops soon
// after a header that is refused.
constexpr std::size_t kPiece = 1u << 20;

// What the loader's signals told, on the reading thread.
struct Progress {
  std::uint64_t maxPixels = 0;
  std::optional<PasteboardImage::Size> size;
  bool fits = false;
  std::vector<bool> rowsWritten;
};

void onSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto& progress = *static_cast<Progress*>(data);
  progress.size = pictureSize(width, height);
  progress.fits = pictureFits(*progress.size, progress.maxPixels);
  if (progress.fits) {
    progress.rowsWritten.assign(static_cast<std::size_t>(height), false);
  } else {
    // A size of 0 × 0 makes the loader stop here, before it allocates the
    // picture.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

void onAreaUpdated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) {
  auto& rows = static_cast<Progress*>(data)->rowsWritten;
  const auto first = static_cast<std::size_t>(std::clamp<gint>(y, 0, static_cast<gint>(rows.size())));
  const auto end = static_cast<std::size_t>(std::clamp<gint>(y + height, 0, static_cast<gint>(rows.size())));
  std::fill(rows.begin() + static_cast<std::ptrdiff_t>(first),
            rows.begin() + static_cast<std::ptrdiff_t>(end), true);
}

struct ObjectRelease {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};

// The loader's picture as RGBA rows; none when it is not the 8-bit RGB(A)
// picture of the size announced.
std::optional<PasteboardImage> rgbaOf(GdkPixbuf* pixbuf, const PasteboardImage::Size& size) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_width(pixbuf) != size.width ||
      gdk_pixbuf_get_height(pixbuf) != size.height) {
    return std::nullopt;
  }
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (channels != (alpha ? 4 : 3)) return std::nullopt;
  PasteboardImage picture{
      static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), {}};
  picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  std::uint8_t* out = picture.rgba.data();
  for (std::size_t row = 0; row < picture.height; ++row) {
    const guint8* in = pixels + row * stride;
    for (std::size_t x = 0; x < picture.width; ++x, in += channels, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = alpha ? in[3] : 0xff;
    }
  }
  return picture;
}

}  // namespace

PasteboardImage::Reading readWithPixbuf(ByteView data, PasteboardImage::Format format,
                                        std::uint64_t maxPixels) {
  if (format == PasteboardImage::Format::bmp && !bmpFramingHolds(data)) return {};
  const Loader kind = loaderFor(format);
  Progress progress;  // outlives the loader that signals into it
  progress.maxPixels = maxPixels;
  const std::unique_ptr<GdkPixbufLoader, ObjectRelease> loader(
      gdk_pixbuf_loader_new_with_type(kind.name, nullptr));
  if (!loader) return {};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &progress);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(onAreaUpdated), &progress);

  bool written = true;
  for (std::size_t offset = 0; offset < data.size() && written; offset += kPiece) {
    if (progress.size && !progress.fits) break;
    const std::size_t length = std::min(kPiece, data.size() - offset);
    written = gdk_pixbuf_loader_write(loader.get(), data.data() + offset, length, nullptr);
  }
  // A loader is always closed, and only then tells the end of the file.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);

  PasteboardImage::Reading reading{progress.size, std::nullopt};
  if (!written || !closed || !progress.size || !progress.fits) return reading;
  if (kind.reportsEveryRow && std::find(progress.rowsWritten.begin(), progress.rowsWritten.end(), false) !=
                                  progress.rowsWritten.end()) {
    return reading;
  }
  // The loader's picture is the loader's; for a GIF, the first frame.
  reading.picture = rgbaOf(gdk_pixbuf_loader_get_pixbuf(loader.get()), *progress.size);
  return reading;
}

}  // namespace velmoria::platform
