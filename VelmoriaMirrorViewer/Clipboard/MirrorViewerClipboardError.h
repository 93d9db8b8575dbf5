#pragma once

#include <cstdint>

namespace velmoria {

// Why a viewer's clipboard transfer failed.
enum class MirrorViewerClipboardError : std::uint8_t {
  // The transfer may not start or go on: input not allowed, the permission
  // changed (input disallowed, a cancel), the host's capability not
  // available, another transfer in flight, the identifiers used up; also
  // when the host revokes the capability or control during the transfer.
  unavailable,
  // The host answered a pull with an empty clipboard.
  empty,
  // The value exceeds its format's limit, by the viewer's or the host's count.
  tooLarge,
  // The value is refused (an image failing the PNG checks, pulled data the
  // receiver refuses), the host refused it, or the host's messages do not fit
  // the transfer.
  denied,
  // The host's clipboard changed while the pushed value was arriving.
  changed,
  // The host could not write the pushed value.
  writeFailed,
  // No answer within the idle timeout after the viewer's last message.
  timedOut,
  // No way to send (not attached, or closed), a send failed, or the session
  // was closed during the transfer.
  disconnected,
};

}  // namespace velmoria
