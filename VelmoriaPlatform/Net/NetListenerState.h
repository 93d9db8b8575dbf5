/*
 * Holds a listener's state as one variant, so an error exists only together with Failed. The
 * factories build the values and the queries test which alternative is held; equality compares the
 * alternative first and then, for Failed, the error.
 */
#pragma once

#include "VelmoriaPlatform/Net/NetError.h"

#include <variant>

namespace velmoria::platform {

// The life of a listener: setup (created) → ready (bound and accepting; the
// port is known) or failed(error) → cancelled after cancel().
struct NetListenerState {
  struct Setup {
    bool operator==(const Setup&) const = default;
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

  std::variant<Setup, Ready, Failed, Cancelled> value;

  static NetListenerState setup() { return {Setup{}}; }
  static NetListenerState ready() { return {Ready{}}; }
  static NetListenerState failed(NetError error) { return {Failed{std::move(error)}}; }
  static NetListenerState cancelled() { return {Cancelled{}}; }

  bool isReady() const { return std::holds_alternative<Ready>(value); }
  bool isFailed() const { return std::holds_alternative<Failed>(value); }
  bool isCancelled() const { return std::holds_alternative<Cancelled>(value); }
  // Null unless the state is failed. The pointer leads into this object, so it must not outlive
  // it: keep a copy of the state while using the error.
  const NetError* error() const {
    auto* failed = std::get_if<Failed>(&value);
    return failed ? &failed->error : nullptr;
  }

  bool operator==(const NetListenerState&) const = default;
};

}  // namespace velmoria::platform
