/*
 * A message holds exactly one of the clipboard cases in a variant, so code that reads it has to
 * branch on the case. The static functions build the cases and move chunks and results into place.
 * Ids and offsets are stored as given, without a check.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <variant>

#include "VelmoriaMirror/Clipboard/MirrorClipboardChunk.h"
#include "VelmoriaMirror/Clipboard/MirrorClipboardContent.h"

namespace velmoria {

// The clipboard messages. Every message of one operation carries the id the
// viewer chose for it.
struct MirrorClipboardMessage {
  // How long either side keeps an operation open without progress.
  static constexpr std::chrono::seconds idleTimeout{10};

  // The one case without an id, so it belongs to no single operation. It comes first in the
  // variant, so a default-made message is a Capability that does not allow input.
  struct Capability {
    bool allowsInput = false;
    bool operator==(const Capability&) const = default;
  };
  struct Put {
    std::uint32_t id = 0;
    MirrorClipboardChunk chunk;
    bool operator==(const Put&) const = default;
  };
  struct Request {
    std::uint32_t id = 0;
    bool operator==(const Request&) const = default;
  };
  struct Content {
    std::uint32_t id = 0;
    MirrorClipboardContent result;
    bool operator==(const Content&) const = default;
  };
  // Carries a position and no data; the offset is 32 bits wide, like the one
  // MirrorClipboardTransfer::chunk takes.
  struct Next {
    std::uint32_t id = 0;
    std::uint32_t offset = 0;
    bool operator==(const Next&) const = default;
  };

  using Case = std::variant<Capability, Put, Request, Content, Next>;
  Case value;

  static MirrorClipboardMessage capability(bool allowsInput) { return {Capability{allowsInput}}; }
  static MirrorClipboardMessage put(std::uint32_t id, MirrorClipboardChunk chunk) {
    return {Put{id, std::move(chunk)}};
  }
  static MirrorClipboardMessage request(std::uint32_t id) { return {Request{id}}; }
  static MirrorClipboardMessage content(std::uint32_t id, MirrorClipboardContent result) {
    return {Content{id, std::move(result)}};
  }
  static MirrorClipboardMessage next(std::uint32_t id, std::uint32_t offset) { return {Next{id, offset}}; }

  bool operator==(const MirrorClipboardMessage&) const = default;
};

}  // namespace velmoria
