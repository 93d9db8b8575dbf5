/*
 * Tests the checks on clipboard PNG data and on image dimensions. Small helpers turn the
 * rejections thrown by the checked functions into values, so that loops and tables can compare
 * them. The PNG cases mostly start from a built image and alter its bits, length or chunks. One
 * case also measures the peak memory of the process, since a refusal alone does not show what was
 * allocated on the way.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <optional>

#include "VelmoriaMirror/Clipboard/ClipboardPNG.h"
#include "VelmoriaMirror/Clipboard/ClipboardPNGStructure.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/tests/support/ClipboardPNGBuilder.h"
#include "VelmoriaMirror/tests/support/ClipboardPNGFixtures.h"

namespace velmoria {
namespace {

using clipboardtest::PngVerdict;

// Every rejection kind other than tooLarge counts as denied. Exceptions of other types are not
// caught and fail the test.
PngVerdict verdictOf(ByteView data) {
  try {
    verifyClipboardPNG(data);
    return PngVerdict::accepted;
  } catch (const MirrorClipboardRejection& rejection) {
    return rejection.kind() == MirrorClipboardRejection::Kind::tooLarge ? PngVerdict::tooLarge
                                                                        : PngVerdict::denied;
  }
}

// None means that the dimensions fit.
std::optional<MirrorClipboardRejection> rejectionOfFit(std::int64_t width, std::int64_t height) {
  try {
    clipboardImageFits(width, height);
    return std::nullopt;
  } catch (const MirrorClipboardRejection& rejection) {
    return rejection;
  }
}

// Comparing names lets a failed expectation print words instead of raw enum values.
const char* nameOf(PngVerdict verdict) {
  switch (verdict) {
    case PngVerdict::accepted:
      return "accepted";
    case PngVerdict::tooLarge:
      return "tooLarge";
    case PngVerdict::denied:
      return "denied";
  }
  return "?";
}

TEST(ClipboardPNG, EachFixtureGetsItsVerdict) {
  for (const auto& fixture : clipboardtest::clipboardPNGFixtures()) {
    SCOPED_TRACE(fixture.name);
    EXPECT_STREQ(nameOf(verdictOf(fixture.data)), nameOf(fixture.verdict));
    // Fixtures that state no structure result are checked by verdict alone.
    if (fixture.structureValid) {
      EXPECT_EQ(clipboardPNGStructureValid(fixture.data), *fixture.structureValid);
    }
  }
}

TEST(ClipboardPNG, FileSizeLimitIsExactlyOneMebibyte) {
  const Bytes atLimit = clipboardtest::noisyPNG(1'048'576);
  // Stops the test if the built file misses the limit, as the acceptance below would then say
  // nothing about the boundary.
  ASSERT_EQ(atLimit.size(), 1'048'576u);
  EXPECT_EQ(verdictOf(atLimit), PngVerdict::accepted);
  // One byte more is refused on size alone, even with garbage that no decoder would read.
  EXPECT_EQ(verdictOf(Bytes(1'048'577, 0xAB)), PngVerdict::tooLarge);
}

TEST(ClipboardPNG, EverySingleBitChangeIsDenied) {
  // Any change after the signature breaks a length, a CRC or the framing;
  // a change inside the signature is not a PNG. Ancillary chunks included.
  using namespace std::string_view_literals;
  const Bytes valid = clipboardtest::withChunkInserted(
      clipboardtest::simplePNG({3, 2, 8, 6}), 1, clipboardtest::pngChunk("tEXt", bytesOf("Note\0hello"sv)));
  // The unchanged file has to pass first, or the denials below would prove nothing about the
  // flipped bit.
  ASSERT_EQ(verdictOf(valid), PngVerdict::accepted);
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes changed = valid;
      changed[at] ^= static_cast<std::uint8_t>(1u << bit);
      SCOPED_TRACE(testing::Message() << "byte " << at << " bit " << bit);
      EXPECT_EQ(verdictOf(changed), PngVerdict::denied);
      // Bytes 0 to 7 are the PNG signature; the structure check is held only to changes behind it.
      if (at >= 8) {
        EXPECT_FALSE(clipboardPNGStructureValid(changed));
      }
    }
  }
}

TEST(ClipboardPNG, EveryTruncationIsDenied) {
  const Bytes valid = clipboardtest::simplePNG({5, 4, 8, 2, 0, 0, 1});
  // Runs from the empty input to one byte short of the whole file.
  for (std::size_t length = 0; length < valid.size(); ++length) {
    SCOPED_TRACE(length);
    const ByteView prefix(valid.data(), length);
    EXPECT_EQ(verdictOf(prefix), PngVerdict::denied);
    EXPECT_FALSE(clipboardPNGStructureValid(prefix));
  }
}

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // A high-water mark that does not fall when memory is freed, so even a short-lived buffer shows
  // up. Linux reports it in kilobytes.
  return usage.ru_maxrss;
}

TEST(ClipboardPNG, ChunkLengthPastTheFileCostsNoMemory) {
  // libpng sizes a chunk buffer from its length field before it finds the
  // data missing; such a file must be refused before libpng sees it.
  using namespace std::string_view_literals;
  Bytes file = clipboardtest::withChunkInserted(clipboardtest::simplePNG({3, 2, 8, 6}), 1,
                                                clipboardtest::pngChunk("tEXt", bytesOf("Note\0hello"sv)));
  // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so
  // offset 33 is the top byte of the next chunk's length, which becomes at least 0x60000000.
  file[33] = 0x60;  // the text chunk now claims 1.5 GiB
  const long before = peakResidentKilobytes();
  EXPECT_EQ(verdictOf(file), PngVerdict::denied);
  // 256 MiB leaves room for ordinary growth yet lies far below the claimed size.
  EXPECT_LT(peakResidentKilobytes() - before, 256 * 1024);
}

TEST(ClipboardPNG, OnlyOneCompleteImageCounts) {
  const Bytes valid = clipboardtest::simplePNG({2, 2, 8, 2});
  EXPECT_TRUE(clipboardPNGIsOneCompleteImage(valid));
  // The last 12 bytes are the IEND chunk: length, type and CRC, with no data.
  EXPECT_FALSE(clipboardPNGIsOneCompleteImage(Bytes(valid.begin(), valid.end() - 12)));
  // An acTL chunk marks an animated PNG; this one announces two frames.
  const Bytes animated = clipboardtest::withChunkInserted(
      valid, 1, clipboardtest::pngChunk("acTL", Bytes{0, 0, 0, 2, 0, 0, 0, 0}));
  EXPECT_FALSE(clipboardPNGIsOneCompleteImage(animated));
}

TEST(ClipboardPNG, ImageFitsWithinThePixelArea) {
  const auto tooLarge = MirrorClipboardRejection::tooLarge();
  const auto denied = MirrorClipboardRejection::denied();
  // The limit is on the area, 4096 x 4096 = 16,777,216, not on a side, so a strip one pixel high
  // may be that wide. 4097 x 4096 is 16,781,312 and too large. The product of the two largest
  // sides does not fit a signed 64-bit integer, and -1 x -1 gives a harmless-looking 1, so
  // multiplying alone cannot decide these rows.
  const struct {
    std::int64_t width, height;
    std::optional<MirrorClipboardRejection> rejection;
  } cases[] = {
      {1, 1, std::nullopt},
      {4096, 4096, std::nullopt},
      {16'777'216, 1, std::nullopt},
      {1, 16'777'216, std::nullopt},
      {4097, 4096, tooLarge},
      {4096, 4097, tooLarge},
      {16'777'217, 1, tooLarge},
      {4'294'967'295, 4'294'967'295, tooLarge},
      {0, 10, denied},
      {10, 0, denied},
      {-1, -1, denied},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.width << " x " << test.height);
    EXPECT_EQ(rejectionOfFit(test.width, test.height), test.rejection);
  }
}

}  // namespace
}  // namespace velmoria
