/*
 * Decodes WebP bytes into RGBA pixels, reading the size from the headers first so that a picture
 * over the pixel limit is reported without being decoded. Still pictures are decoded straight into
 * the result's buffer; animations go through readFirstFrame, which yields only their first frame.
 * The buffer is sized before either decoder runs, and a picture is handed out only when decoding
 * succeeded.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "VelmoriaPlatform/Pasteboard/PasteboardImage.h"
#include "VelmoriaPlatform/Pasteboard/PasteboardImageReaders.h"

namespace velmoria::platform {

namespace {

struct DecoderRelease {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animation, drawn on its canvas, into `picture`
// (already of the canvas's size).
bool readFirstFrame(ByteView data, PasteboardImage& picture) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData file{data.data(), data.size()};
  // Fails on a truncated file: the whole file is parsed here.
  const std::unique_ptr<WebPAnimDecoder, DecoderRelease> decoder(WebPAnimDecoderNew(&file, &options));
  if (!decoder) return false;
  WebPAnimInfo info;
  // The canvas must match the buffer, since the copy below takes its length from the buffer, not
  // from the frame.
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != picture.width ||
      info.canvas_height != picture.height) {
    return false;
  }
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) return false;
  // The frame belongs to the decoder and goes with it, so it has to be copied before this returns.
  std::memcpy(picture.rgba.data(), frame, picture.rgba.size());
  return true;
}

}  // namespace

PasteboardImage::Reading readWebP(ByteView data, std::uint64_t maxPixels) {
  // The headers only; an animation's size is that of its canvas.
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) return {};
  PasteboardImage::Reading reading{pictureSize(features.width, features.height), std::nullopt};
  if (!pictureFits(*reading.size, maxPixels)) return reading;
  PasteboardImage picture{
      static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), {}};
  // Four bytes a pixel, multiplied as size_t: 100 by 50 pixels give a stride of 400 and a buffer
  // of 20000 bytes.
  const std::size_t stride = std::size_t{picture.width} * 4;
  picture.rgba.resize(stride * picture.height);
  const bool decoded = features.has_animation
                           ? readFirstFrame(data, picture)
                           : WebPDecodeRGBAInto(data.data(), data.size(), picture.rgba.data(),
                                                picture.rgba.size(), static_cast<int>(stride)) != nullptr;
  if (decoded) reading.picture = std::move(picture);
  return reading;
}

}  // namespace velmoria::platform
