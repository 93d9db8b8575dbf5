/*
 * Holds exactly one outcome of a clipboard operation as a variant, built through the static
 * functions. Only Chunk carries data; the other cases are empty markers, told apart by their type
 * alone, so two of the same case compare equal.
 */
#pragma once

#include <variant>

#include "VelmoriaMirror/Clipboard/MirrorClipboardChunk.h"

namespace velmoria {

// The answer within a clipboard operation: a chunk of the value, or why
// there is none.
struct MirrorClipboardContent {
  struct Chunk {
    MirrorClipboardChunk chunk;
    bool operator==(const Chunk&) const = default;
  };
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct TooLarge {
    bool operator==(const TooLarge&) const = default;
  };
  struct Denied {
    bool operator==(const Denied&) const = default;
  };
  struct Written {
    bool operator==(const Written&) const = default;
  };
  struct Changed {
    bool operator==(const Changed&) const = default;
  };
  struct WriteFailed {
    bool operator==(const WriteFailed&) const = default;
  };

  using Case = std::variant<Chunk, Empty, TooLarge, Denied, Written, Changed, WriteFailed>;
  // A default-constructed content holds the variant's first case, not Empty: a text chunk with no
  // bytes and a total of 0, for which isLast() is true.
  Case value;

  // Takes the chunk by value and moves it on, so a caller can hand over the bytes without a copy.
  static MirrorClipboardContent chunk(MirrorClipboardChunk chunk) { return {Chunk{std::move(chunk)}}; }
  static MirrorClipboardContent empty() { return {Empty{}}; }
  static MirrorClipboardContent tooLarge() { return {TooLarge{}}; }
  static MirrorClipboardContent denied() { return {Denied{}}; }
  static MirrorClipboardContent written() { return {Written{}}; }
  static MirrorClipboardContent changed() { return {Changed{}}; }
  static MirrorClipboardContent writeFailed() { return {WriteFailed{}}; }

  bool operator==(const MirrorClipboardContent&) const = default;
};

}  // namespace velmoria
