/*
 * Checks the sending side of the clipboard and its fit with the receiving side. A
 * MirrorClipboardValue is encoded to a format and bytes, which is where limits and images are
 * checked; MirrorClipboardTransfer cuts those bytes at the offset it is asked for; and
 * MirrorClipboardReceiver joins them again. transferred() runs that whole path, while other tests
 * look at one stage at a time.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "VelmoriaMirror/Clipboard/MirrorClipboardReceiver.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardTransfer.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardValue.h"
#include "VelmoriaMirror/tests/support/ClipboardPNGBuilder.h"

namespace velmoria {
namespace {

constexpr std::uint32_t fullChunk = MirrorClipboardChunk::maxBytes;

std::optional<MirrorClipboardRejection> encodingRejection(const MirrorClipboardValue& value) {
  try {
    value.encoded();
    return std::nullopt;
  } catch (const MirrorClipboardRejection& rejection) {
    return rejection;
  }
}

// Sends `value` the way the two sessions do: the receiver asks for each chunk
// at the end of the one it accepted. Returns the received value and counts the chunks.
MirrorClipboardValue transferred(const MirrorClipboardValue& value, int& chunks) {
  auto [format, bytes] = value.encoded();
  const MirrorClipboardTransfer transfer{format, std::move(bytes)};
  MirrorClipboardReceiver receiver;
  std::uint32_t offset = 0;
  chunks = 0;
  for (;;) {
    const auto chunk = transfer.chunk(offset);
    // Without a chunk the loop could not go on: the receiver still expects bytes that the sender
    // does not have.
    if (!chunk) throw std::logic_error("sender has no chunk for the asked offset");
    ++chunks;
    if (auto received = receiver.receive(*chunk)) return *received;
    offset = chunk->end();
  }
}

TEST(MirrorClipboardTransfer, CutsChunksAtTheAskedOffset) {
  const auto text = MirrorClipboardFormat::text;
  Bytes value(2 * fullChunk + 5);
  // 7 is odd, so the pattern repeats only after 256 bytes and a slice taken a few bytes off does
  // not match. It also contains bytes that no UTF-8 text can hold, so the transfer must cut
  // without judging the content.
  for (std::size_t index = 0; index < value.size(); ++index)
    value[index] = static_cast<std::uint8_t>(index * 7);
  const auto slice = [&](std::size_t from, std::size_t to) {
    return Bytes(value.begin() + from, value.begin() + to);
  };
  const auto total = static_cast<std::uint32_t>(value.size());
  const MirrorClipboardTransfer transfer{text, value};
  // The final chunk is whatever remains: 5 bytes at 2 * fullChunk, one byte at total - 1. From
  // total on there is nothing left to send. At the largest offset, adding fullChunk in 32 bits
  // would wrap around to a small number.
  const struct {
    std::uint32_t offset;
    std::optional<MirrorClipboardChunk> chunk;
  } cases[] = {
      {0, MirrorClipboardChunk{text, total, 0, slice(0, fullChunk)}},
      {fullChunk, MirrorClipboardChunk{text, total, fullChunk, slice(fullChunk, std::size_t{2} * fullChunk)}},
      {2 * fullChunk,
       MirrorClipboardChunk{text, total, 2 * fullChunk, slice(std::size_t{2} * fullChunk, value.size())}},
      {100, MirrorClipboardChunk{text, total, 100, slice(100, 100 + fullChunk)}},  // need not be a multiple
      {total - 1, MirrorClipboardChunk{text, total, total - 1, slice(value.size() - 1, value.size())}},
      {total, std::nullopt},
      {total + 1, std::nullopt},
      {std::numeric_limits<std::uint32_t>::max(), std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.offset);
    EXPECT_EQ(transfer.chunk(test.offset), test.chunk);
  }
  EXPECT_TRUE(transfer.chunk(2 * fullChunk)->isLast());
  EXPECT_FALSE(transfer.chunk(fullChunk)->isLast());
}

TEST(MirrorClipboardTransfer, EmptyValueIsOneEmptyChunk) {
  const MirrorClipboardTransfer transfer{MirrorClipboardFormat::text, {}};
  // Offset 0 equals the total here and still yields a chunk, whereas a non-empty value gives
  // nothing at its total. Without that exception an empty text could not be sent.
  const auto first = transfer.chunk(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (MirrorClipboardChunk{MirrorClipboardFormat::text, 0, 0, {}}));
  EXPECT_TRUE(first->isLast());
  EXPECT_EQ(transfer.chunk(1), std::nullopt);
}

TEST(MirrorClipboardTransfer, TextRoundTripsAtItsLimit) {
  // 65,536 bytes mixing one-, two-, three- and four-byte characters, so that
  // chunk cuts fall inside characters.
  std::string text;
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  // Runs while the widest piece, four bytes, still fits, so the subtraction below cannot go
  // negative. Four pieces make 10 bytes: 6553 rounds give 65,530, then "a" and the two-byte piece
  // give 65,533, and three 'z' fill the rest.
  for (std::size_t index = 0; text.size() + 4 <= 65'536; ++index) text += pieces[index % 4];
  text.append(65'536 - text.size(), 'z');
  ASSERT_EQ(text.size(), 65'536u);
  int chunks = 0;
  EXPECT_EQ(transferred(MirrorClipboardValue::text(text), chunks), MirrorClipboardValue::text(text));
  // 65,536 bytes in 4 chunks and, in the PNG test, 1,048,576 in 64 both come to 16,384 bytes a
  // chunk.
  EXPECT_EQ(chunks, 4);

  EXPECT_EQ(transferred(MirrorClipboardValue::text(""), chunks), MirrorClipboardValue::text(""));
  EXPECT_EQ(chunks, 1);
  EXPECT_EQ(transferred(MirrorClipboardValue::text(std::string(fullChunk + 1, 'x')), chunks),
            MirrorClipboardValue::text(std::string(fullChunk + 1, 'x')));
  EXPECT_EQ(chunks, 2);
}

TEST(MirrorClipboardTransfer, PngRoundTripsAtItsLimit) {
  const Bytes image = clipboardtest::noisyPNG(1'048'576);
  ASSERT_EQ(image.size(), 1'048'576u);
  int chunks = 0;
  EXPECT_EQ(transferred(MirrorClipboardValue::png(image), chunks), MirrorClipboardValue::png(image));
  EXPECT_EQ(chunks, 64);

  // An image straight from libpng, a little under the limit.
  Bytes pixels(std::size_t{200} * 150 * 4);
  for (std::size_t index = 0; index < pixels.size(); ++index)
    pixels[index] = static_cast<std::uint8_t>(index * 31);
  const Bytes written = clipboardtest::libpngEncoded(200, 150, PNG_FORMAT_RGBA, pixels);
  EXPECT_EQ(transferred(MirrorClipboardValue::png(written), chunks), MirrorClipboardValue::png(written));
}

TEST(MirrorClipboardValue, EncodingChecksLimitsAndImages) {
  const auto tooLarge = MirrorClipboardRejection::tooLarge();
  const auto denied = MirrorClipboardRejection::denied();
  const Bytes tiny = clipboardtest::simplePNG({1, 1, 8, 2});
  Bytes damaged = tiny;
  // The checksum of a PNG's header chunk takes bytes 29 to 32, so this breaks the checksum and
  // leaves the dimensions as they were.
  damaged[30] ^= 0x10;
  // Both byte limits are inclusive: 65,536 bytes of text pass and 65,537 do not. Empty text is a
  // valid value, while an empty PNG is denied because it is no image.
  const struct {
    const char* name;
    MirrorClipboardValue value;
    std::optional<MirrorClipboardRejection> rejection;
  } cases[] = {
      {"text at the limit", MirrorClipboardValue::text(std::string(65'536, 'a')), std::nullopt},
      {"text over the limit", MirrorClipboardValue::text(std::string(65'537, 'a')), tooLarge},
      {"empty text", MirrorClipboardValue::text(""), std::nullopt},
      {"valid png", MirrorClipboardValue::png(tiny), std::nullopt},
      {"png at the byte limit", MirrorClipboardValue::png(clipboardtest::noisyPNG(1'048'576)), std::nullopt},
      {"png over the byte limit", MirrorClipboardValue::png(clipboardtest::noisyPNG(1'048'577)), tooLarge},
      {"damaged png", MirrorClipboardValue::png(damaged), denied},
      {"empty png", MirrorClipboardValue::png({}), denied},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(encodingRejection(test.value), test.rejection);
  }
  const auto [format, bytes] = MirrorClipboardValue::text("h\xC3\xA9").encoded();
  EXPECT_EQ(format, MirrorClipboardFormat::text);
  EXPECT_EQ(bytes, (Bytes{'h', 0xC3, 0xA9}));
  // A PNG is passed on byte for byte, not written anew.
  EXPECT_EQ(MirrorClipboardValue::png(tiny).encoded(), std::make_pair(MirrorClipboardFormat::png, tiny));
}

// The same byte as text and as PNG must differ, or a round trip that changed the format would
// pass.
TEST(MirrorClipboardValue, EqualityNeedsTheSameCase) {
  EXPECT_EQ(MirrorClipboardValue::text("a"), MirrorClipboardValue::text("a"));
  EXPECT_NE(MirrorClipboardValue::text("a"), MirrorClipboardValue::text("b"));
  EXPECT_NE(MirrorClipboardValue::text("a"), MirrorClipboardValue::png(bytesOf("a")));
}

TEST(MirrorClipboardRejection, ConvertsToTheContentOfTheSameName) {
  EXPECT_EQ(clipboardContent(MirrorClipboardRejection::tooLarge()), MirrorClipboardContent::tooLarge());
  EXPECT_EQ(clipboardContent(MirrorClipboardRejection::denied()), MirrorClipboardContent::denied());
  // The encoding table above relies on this: if the two compared equal, a refusal for the wrong
  // reason would go unnoticed.
  EXPECT_NE(MirrorClipboardRejection::tooLarge(), MirrorClipboardRejection::denied());
}

}  // namespace
}  // namespace velmoria
