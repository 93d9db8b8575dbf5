#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VelmoriaMirror/Device/MirrorDeviceKind.h"
#include "VelmoriaMirror/Device/MirrorMacForm.h"
#include "VelmoriaMirror/Device/MirrorPairProof.h"
#include "VelmoriaMirror/Device/MirrorQuality.h"

namespace velmoria {

// The first message of a viewer on every connection.
struct MirrorIntroduction {
  std::optional<MirrorDeviceKind> pairing;  // asks the host to start pairing
  std::optional<MirrorPairProof> proof;     // a paired viewer's proof
  std::optional<std::uint32_t> display;     // display asked for; also "I read display lists"
  bool showAll = false;
  bool viewing = false;
  std::optional<MirrorQuality> quality;
  std::optional<std::uint8_t> formByte;  // also "I understand the form message"
  std::optional<std::string> name;

  std::optional<MirrorMacForm> form() const {
    return formByte ? fromRaw<MirrorMacForm>(*formByte) : std::nullopt;
  }

  bool asksForAllDisplays() const { return showAll && proof.has_value() && display == std::uint32_t{0}; }

  bool isEmpty() const {
    return !pairing && !proof && !display && !showAll && !viewing && !quality && !formByte && !name;
  }

  bool operator==(const MirrorIntroduction&) const = default;
};

}  // namespace velmoria
