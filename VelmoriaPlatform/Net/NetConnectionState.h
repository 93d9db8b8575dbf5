#pragma once

#include "VelmoriaPlatform/Net/NetError.h"

#include <system_error>
#include <variant>

namespace velmoria::platform {

// The life of a connection: setup (created) → preparing (resolving,
// connecting, TLS handshake) → ready, or failed(error); cancelled after
// cancel(), also after a failure. An outgoing connection whose address
// cannot be reached yet is waiting(error) meanwhile (see connectFailure):
// preparing → waiting(error) → preparing (TCP is up, the TLS handshake runs)
// → ready or failed.
struct NetConnectionState {
  struct Setup {
    bool operator==(const Setup&) const = default;
  };
  struct Preparing {
    bool operator==(const Preparing&) const = default;
  };
  struct Waiting {
    NetError error;
    bool operator==(const Waiting&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Failed {
    NetError error;
    bool operator==(const Failed&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };

  std::variant<Setup, Preparing, Waiting, Ready, Failed, Cancelled> value;

  static NetConnectionState setup() { return {Setup{}}; }
  static NetConnectionState preparing() { return {Preparing{}}; }
  static NetConnectionState waiting(NetError error) { return {Waiting{std::move(error)}}; }
  static NetConnectionState ready() { return {Ready{}}; }
  static NetConnectionState failed(NetError error) { return {Failed{std::move(error)}}; }
  static NetConnectionState cancelled() { return {Cancelled{}}; }

  bool isWaiting() const { return std::holds_alternative<Waiting>(value); }
  bool isReady() const { return std::holds_alternative<Ready>(value); }
  bool isFailed() const { return std::holds_alternative<Failed>(value); }
  bool isCancelled() const { return std::holds_alternative<Cancelled>(value); }
  // The error of a failed or waiting state.
  const NetError* error() const;

  // The state a TCP connect failure leads to, the one place this is decided:
  // a refusal (ECONNREFUSED) or an unreachable network or host (ENETUNREACH,
  // EHOSTUNREACH) is waiting(error): the peer may start listening or the
  // network may come up, so the connection keeps trying until its owner
  // cancels it (a race or a dialer ends it with its own timeout). Every other
  // failure is failed(error).
  static NetConnectionState connectFailure(const std::error_code& error);

  bool operator==(const NetConnectionState&) const = default;
};

}  // namespace velmoria::platform
