#pragma once

#include <memory>
#include <variant>

#include "VelmoriaMirror/Device/MirrorMacAddresses.h"

namespace velmoria {

class MirrorChannel;

// How a dial to a paired computer ended.
struct MirrorPairDialOutcome {
  // The host accepted the proof. The channel is handed over running, with
  // no handlers of the dialer; the addresses are where the host's pair
  // listener can now be reached.
  struct Connected {
    std::shared_ptr<MirrorChannel> channel;
    MirrorMacAddresses addresses;
    bool operator==(const Connected&) const = default;
  };
  // The host accepted the proof but cannot take this viewer now.
  struct Busy {
    bool operator==(const Busy&) const = default;
  };
  // The host refused the pair's identity in two rounds, or the time ran out
  // after a refusal: it no longer knows the pair.
  struct Forgotten {
    bool operator==(const Forgotten&) const = default;
  };
  // Nothing answered in time, every connection ended without a refusal, or
  // there was nothing to dial.
  struct Failed {
    bool operator==(const Failed&) const = default;
  };

  using Case = std::variant<Connected, Busy, Forgotten, Failed>;
  Case value;

  static MirrorPairDialOutcome connected(std::shared_ptr<MirrorChannel> channel,
                                         MirrorMacAddresses addresses) {
    return {Connected{std::move(channel), std::move(addresses)}};
  }
  static MirrorPairDialOutcome busy() { return {Busy{}}; }
  static MirrorPairDialOutcome forgotten() { return {Forgotten{}}; }
  static MirrorPairDialOutcome failed() { return {Failed{}}; }

  bool operator==(const MirrorPairDialOutcome&) const = default;
};

}  // namespace velmoria
