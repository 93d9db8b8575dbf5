#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace velmoria::platform {

// How the planes of an 8-bit YUV 4:2:0 picture are laid out.
enum class PictureLayout : std::uint8_t {
  // Three planes: Y, then Cb and Cr at half width and half height (I420).
  planar,
  // Two planes: Y, then Cb and Cr interleaved at half height (NV12), as
  // hardware decoders hand them out.
  biPlanar,
};

// One decoded picture, still in the decoder's YUV 4:2:0 form, with the colour
// description its stream declared; converting it for the screen is up to its
// user (YuvToBgra). The colour codes are those of ISO/IEC 23091-2 (1 = BT.709,
// 2 = unspecified).
//
// Copies share the pixels, which stay valid and unchanged while any copy
// lives; a copy may be handed to and released on any thread.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  PictureLayout layout = PictureLayout::planar;
  // Y first; the third plane is unused (null) for biPlanar.
  std::array<const std::uint8_t*, 3> planes{};
  // Bytes from one row of a plane to the next.
  std::array<int, 3> strides{};
  bool isKeyFrame = false;
  int colourPrimaries = 2;
  int transferCharacteristics = 2;
  int matrixCoefficients = 2;
  bool fullRange = false;
  // Keeps the planes alive.
  std::shared_ptr<const void> storage;

  int planeCount() const { return layout == PictureLayout::planar ? 3 : 2; }
};

}  // namespace velmoria::platform
