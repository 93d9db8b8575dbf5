#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace velmoria::platform {

// Why a connection or a listener failed, or why a send or receive did not
// complete. `kind` is what callers decide on; `message` is for logs.
struct NetError {
  enum class Kind : std::uint8_t {
    // The peer refused our pre-shared-key identity: the client received the
    // TLS alert unknown_psk_identity (115). Nothing else maps here.
    unknownPskIdentity,
    // Every other TLS failure, a wrong key with a known identity included
    // (that shows as the alert bad_record_mac or decrypt_error).
    tls,
    // The peer's address answered the TCP connect with a refusal.
    connectionRefused,
    // No route to the peer's network (ENETUNREACH), e.g. while no interface is up.
    networkUnreachable,
    // The peer's host did not answer on its network (EHOSTUNREACH).
    hostUnreachable,
    // The host name could not be resolved.
    hostNotFound,
    // Any other socket-level failure (reset, address in use, ...).
    socket,
    // The operation ended because the connection or listener was cancelled.
    cancelled,
    // The parameters cannot be used (a pre-shared-key identity with a zero
    // byte, an empty key, an unknown cipher suite, ...); nothing was sent.
    invalidParameters,
  };

  Kind kind = Kind::socket;
  std::string message;
  // The TLS alert received from the peer, when the failure was one.
  std::optional<std::uint8_t> tlsAlert;

  bool operator==(const NetError&) const = default;

  static NetError cancelled();
  static NetError invalidParameters(std::string message);
  // Classifies an error reported by the socket or TLS layer.
  static NetError from(const std::error_code& error);
};

}  // namespace velmoria::platform
