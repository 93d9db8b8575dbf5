/*
 * Models one volume message as a variant of five payload structs, so a message holds one kind at a
 * time. The static functions wrap their arguments in the matching alternative, and a receiver
 * tells the kinds apart by looking into `value`.
 */
#pragma once

#include <cstdint>
#include <variant>

#include "VelmoriaMirror/Volume/MirrorVolumeAction.h"
#include "VelmoriaMirror/Volume/MirrorVolumeState.h"
#include "VelmoriaMirror/Volume/MirrorVolumeSupport.h"

namespace velmoria {

// The volume conversation: the viewer subscribes and sends requests; the
// host answers with results and reports its support and state.
struct MirrorVolumeMessage {
  struct Support {
    MirrorVolumeSupport support;
    bool operator==(const Support&) const = default;
  };
  struct Request {
    std::uint32_t id = 0;
    MirrorVolumeAction action = MirrorVolumeAction::mute;
    bool operator==(const Request&) const = default;
  };
  struct Result {
    std::uint32_t id = 0;
    bool succeeded = false;
    bool operator==(const Result&) const = default;
  };
  struct State {
    MirrorVolumeState state;
    bool operator==(const State&) const = default;
  };
  struct Subscribe {
    bool operator==(const Subscribe&) const = default;
  };

  using Case = std::variant<Support, Request, Result, State, Subscribe>;
  // A default-constructed message holds the first alternative, a Support with no option bits set.
  Case value;

  static MirrorVolumeMessage support(MirrorVolumeSupport support) { return {Support{support}}; }
  static MirrorVolumeMessage request(std::uint32_t id, MirrorVolumeAction action) {
    return {Request{id, action}};
  }
  static MirrorVolumeMessage result(std::uint32_t id, bool succeeded) { return {Result{id, succeeded}}; }
  // The level was already cut to 100 if the state was built through its two-argument constructor.
  static MirrorVolumeMessage state(MirrorVolumeState state) { return {State{state}}; }
  static MirrorVolumeMessage subscribe() { return {Subscribe{}}; }

  // Messages of different kinds are unequal even when their ids match.
  bool operator==(const MirrorVolumeMessage&) const = default;
};

}  // namespace velmoria
