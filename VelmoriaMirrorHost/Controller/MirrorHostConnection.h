#pragma once

#include <optional>
#include <string>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// One connected seat of the host controller, as the application shows it.
struct MirrorHostConnection {
  int id = 0;                            // the seat id
  std::optional<std::string> requestID;  // the request the seat was opened for; none for a paired viewer
  std::optional<Bytes> pair;             // the paired device the seat serves
  bool controls = false;                 // this seat holds control
  bool allowsInput = false;              // its session can post input

  bool controlsInput() const { return controls && allowsInput; }
  bool operator==(const MirrorHostConnection&) const = default;
};

}  // namespace velmoria
