/*
 * Drives MirrorClipboardReceiver through a table of chunk sequences and checks what each chunk
 * does to it. sequences() lists the steps, the main test feeds them in order to a receiver that is
 * new for each sequence, and rejectionOf turns a thrown MirrorClipboardRejection into a value the
 * test can compare. The checks look at the receiver's own fields as well as its answer, because a
 * refusal can either leave it as it was or end it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Clipboard/MirrorClipboardReceiver.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardRejection.h"
#include "VelmoriaMirror/tests/support/ClipboardPNGBuilder.h"

namespace velmoria {
namespace {

constexpr auto text = MirrorClipboardFormat::text;
constexpr auto png = MirrorClipboardFormat::png;
// Each chunk except the last must be exactly this long: a first chunk of full - 1 bytes for a
// total of full + 1 is denied.
constexpr std::uint32_t full = MirrorClipboardChunk::maxBytes;

Bytes filled(std::size_t count, std::uint8_t byte = 'a') {
  return Bytes(count, byte);
}

// Performs no checks, so the table can build chunks that contradict themselves, such as two bytes
// where the total leaves room for one.
MirrorClipboardChunk piece(MirrorClipboardFormat format, std::uint32_t total, std::uint32_t offset,
                           Bytes bytes) {
  return {format, total, offset, std::move(bytes)};
}

// What one receive must do.
enum class Outcome {
  more,               // accepted, value incomplete
  value,              // accepted and completes the value given in the step
  tooLarge,           // refused, receiver unchanged
  denied,             // refused, receiver unchanged
  completedTooLarge,  // the last chunk is taken but the value is refused: finished, bytes empty
  completedDenied,
};

struct Step {
  MirrorClipboardChunk chunk;
  Outcome outcome;
  std::optional<MirrorClipboardValue> value = std::nullopt;
};

// The steps share one receiver, so a later step also tests the state an earlier one left behind.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Sequence> sequences() {
  const Bytes tinyPNG = clipboardtest::simplePNG({2, 2, 8, 2});
  const auto tinyTotal = static_cast<std::uint32_t>(tinyPNG.size());
  // The header asks for 4097 x 4096 = 16,781,312 pixels while the image data is a single byte. The
  // expected refusal is for size, so the pixel limit takes precedence over bad image data.
  const Bytes hugeHeaderPNG =
      clipboardtest::pngFile({clipboardtest::headerChunk({4097, 4096, 8, 2}),
                              clipboardtest::pngChunk("IDAT", Bytes{0}), clipboardtest::endChunk()});
  Bytes damagedPNG = tinyPNG;
  // A PNG ends with the checksum of its last chunk. Flipping this bit breaks the checksum but
  // keeps the length, so tinyTotal still fits.
  damagedPNG[damagedPNG.size() - 1] ^= 0x01;
  // "é" is C3 A9; this text puts its two bytes on either side of the first cut.
  Bytes splitCharacter = filled(full - 1);
  splitCharacter.insert(splitCharacter.end(), {0xC3, 0xA9});
  // The total is full + 1: the first chunk ends in C3 and the second is A9 alone. The first must
  // still be accepted, so UTF-8 can be judged only on the whole value.
  const auto splitTotal = static_cast<std::uint32_t>(splitCharacter.size());

  // Limits apply to the declared total, so 65,537 bytes of text are refused at the first chunk.
  // They also come before the other checks: a total of 70,000 with the wrong offset 9 gives
  // tooLarge, and so does an oversized total after the receiver has finished. With total 100 and
  // offset full, total minus offset would wrap around in unsigned arithmetic, so it cannot serve
  // as the room left.
  return {
      {"text in one chunk",
       {{piece(text, 5, 0, bytesOf("hello")), Outcome::value, MirrorClipboardValue::text("hello")}}},
      {"empty text", {{piece(text, 0, 0, {}), Outcome::value, MirrorClipboardValue::text("")}}},
      {"exactly one full chunk",
       {{piece(text, full, 0, filled(full)), Outcome::value,
         MirrorClipboardValue::text(std::string(full, 'a'))}}},
      {"two chunks in order",
       {{piece(text, full + 1, 0, filled(full)), Outcome::more},
        {piece(text, full + 1, full, filled(1)), Outcome::value,
         MirrorClipboardValue::text(std::string(full + 1, 'a'))}}},
      {"character split across the cut",
       {{piece(text, splitTotal, 0, Bytes(splitCharacter.begin(), splitCharacter.begin() + full)),
         Outcome::more},
        {piece(text, splitTotal, full, Bytes(splitCharacter.begin() + full, splitCharacter.end())),
         Outcome::value, MirrorClipboardValue::text(std::string(full - 1, 'a') + "\xC3\xA9")}}},
      {"first chunk short", {{piece(text, full + 1, 0, filled(full - 1)), Outcome::denied}}},
      {"last chunk long",
       {{piece(text, full + 1, 0, filled(full)), Outcome::more},
        {piece(text, full + 1, full, filled(2)), Outcome::denied}}},
      {"out of order", {{piece(text, full + 1, full, filled(1)), Outcome::denied}}},
      {"chunk repeated",
       {{piece(text, 3 * full, 0, filled(full)), Outcome::more},
        {piece(text, 3 * full, 0, filled(full)), Outcome::denied},
        {piece(text, 3 * full, full, filled(full)), Outcome::more}}},
      {"offset beyond the total",
       {{piece(text, 2 * full, 0, filled(full)), Outcome::more},
        {piece(text, 100, full, {}), Outcome::denied}}},
      {"total changed",
       {{piece(text, full + 2, 0, filled(full)), Outcome::more},
        {piece(text, full + 1, full, filled(1)), Outcome::denied},
        {piece(text, full + 2, full, filled(2)), Outcome::value,
         MirrorClipboardValue::text(std::string(full + 2, 'a'))}}},
      {"format changed",
       {{piece(text, full + 1, 0, filled(full)), Outcome::more},
        {piece(png, full + 1, full, filled(1)), Outcome::denied}}},
      {"text at its limit", {{piece(text, 65'536, 0, filled(full)), Outcome::more}}},
      {"text over its limit", {{piece(text, 65'537, 0, filled(full)), Outcome::tooLarge}}},
      {"png at its limit", {{piece(png, 1'048'576, 0, filled(full)), Outcome::more}}},
      {"png over its limit", {{piece(png, 1'048'577, 0, filled(full)), Outcome::tooLarge}}},
      {"over the limit with a wrong offset too", {{piece(text, 70'000, 9, {}), Outcome::tooLarge}}},
      {"after finished",
       {{piece(text, 2, 0, bytesOf("hi")), Outcome::value, MirrorClipboardValue::text("hi")},
        {piece(text, 2, 0, bytesOf("hi")), Outcome::denied},
        {piece(text, 0, 0, {}), Outcome::denied},
        {piece(text, 65'537, 0, filled(full)), Outcome::tooLarge}}},
      {"invalid UTF-8: lone continuation", {{piece(text, 1, 0, {0x80}), Outcome::completedDenied}}},
      {"invalid UTF-8: overlong slash", {{piece(text, 2, 0, {0xC0, 0xAF}), Outcome::completedDenied}}},
      {"invalid UTF-8: overlong three bytes",
       {{piece(text, 3, 0, {0xE0, 0x80, 0xAF}), Outcome::completedDenied}}},
      {"invalid UTF-8: surrogate", {{piece(text, 3, 0, {0xED, 0xA0, 0x80}), Outcome::completedDenied}}},
      {"invalid UTF-8: above U+10FFFF",
       {{piece(text, 4, 0, {0xF4, 0x90, 0x80, 0x80}), Outcome::completedDenied}}},
      {"invalid UTF-8: value ends inside a character",
       {{piece(text, full + 1, 0, filled(full)), Outcome::more},
        {piece(text, full + 1, full, {0xC3}), Outcome::completedDenied},
        {piece(text, full + 1, full, {0xC3}), Outcome::denied}}},
      {"png that passes the checker",
       {{piece(png, tinyTotal, 0, tinyPNG), Outcome::value, MirrorClipboardValue::png(tinyPNG)}}},
      {"png that fails the checker",
       {{piece(png, tinyTotal, 0, damagedPNG), Outcome::completedDenied},
        {piece(png, tinyTotal, 0, tinyPNG), Outcome::denied}}},
      {"empty png", {{piece(png, 0, 0, {}), Outcome::completedDenied}}},
      {"png over the pixel limit",
       {{piece(png, static_cast<std::uint32_t>(hugeHeaderPNG.size()), 0, hugeHeaderPNG),
         Outcome::completedTooLarge}}},
  };
}

// Leaves `value` untouched when the receiver refuses, so the caller must pass it in empty. Other
// exception types pass through and fail the test.
std::optional<MirrorClipboardRejection::Kind> rejectionOf(MirrorClipboardReceiver& receiver,
                                                          const MirrorClipboardChunk& chunk,
                                                          std::optional<MirrorClipboardValue>& value) {
  try {
    value = receiver.receive(chunk);
    return std::nullopt;
  } catch (const MirrorClipboardRejection& rejection) {
    return rejection.kind();
  }
}

TEST(MirrorClipboardReceiver, ChunkSequencesHaveTheirOutcomes) {
  using Kind = MirrorClipboardRejection::Kind;
  for (const Sequence& sequence : sequences()) {
    SCOPED_TRACE(sequence.name);
    MirrorClipboardReceiver receiver;
    // A model of what the receiver should hold. Refused chunks are not added, so after a denied
    // repeat the next accepted chunk must bring both to 2 * full bytes.
    Bytes accepted;
    for (std::size_t index = 0; index < sequence.steps.size(); ++index) {
      SCOPED_TRACE(testing::Message() << "step " << index);
      const Step& step = sequence.steps[index];
      // Must be copied before the call, because refused steps compare the whole receiver with it.
      const MirrorClipboardReceiver before = receiver;
      std::optional<MirrorClipboardValue> value;
      const auto rejection = rejectionOf(receiver, step.chunk, value);
      switch (step.outcome) {
        case Outcome::more:
          // The later steps build on this one, so a failure here is fatal. It leaves the whole
          // test, and the remaining sequences are not run.
          ASSERT_EQ(rejection, std::nullopt);
          EXPECT_EQ(value, std::nullopt);
          accepted.insert(accepted.end(), step.chunk.bytes.begin(), step.chunk.bytes.end());
          EXPECT_EQ(receiver.bytes, accepted);
          EXPECT_EQ(receiver.format, step.chunk.format);
          EXPECT_EQ(receiver.totalBytes, step.chunk.totalBytes);
          EXPECT_FALSE(receiver.finished);
          break;
        case Outcome::value:
          ASSERT_EQ(rejection, std::nullopt);
          EXPECT_EQ(value, step.value);
          EXPECT_TRUE(receiver.finished);
          EXPECT_TRUE(receiver.bytes.empty());
          break;
        case Outcome::tooLarge:
        case Outcome::denied:
          EXPECT_EQ(rejection, step.outcome == Outcome::tooLarge ? Kind::tooLarge : Kind::denied);
          // The sender can still go on with the right chunk, as in the "total changed" sequence,
          // where the value completes after a refusal.
          EXPECT_EQ(receiver, before);
          break;
        case Outcome::completedTooLarge:
        case Outcome::completedDenied:
          EXPECT_EQ(rejection, step.outcome == Outcome::completedTooLarge ? Kind::tooLarge : Kind::denied);
          // Unlike a plain refusal, a bad value ends the receiver: even a good PNG sent afterwards
          // is denied.
          EXPECT_TRUE(receiver.finished);
          EXPECT_TRUE(receiver.bytes.empty());
          EXPECT_EQ(receiver.format, step.chunk.format);
          break;
      }
    }
  }
}

TEST(MirrorClipboardReceiver, StartsEmpty) {
  const MirrorClipboardReceiver receiver;
  EXPECT_EQ(receiver.format, std::nullopt);
  EXPECT_EQ(receiver.totalBytes, std::nullopt);
  EXPECT_TRUE(receiver.bytes.empty());
  EXPECT_FALSE(receiver.finished);
}

}  // namespace
}  // namespace velmoria
