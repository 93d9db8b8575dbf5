#pragma once

#include <optional>

#include "VelmoriaMirror/Display/MirrorDisplayChoice.h"
#include "VelmoriaMirror/Display/MirrorDisplayList.h"
#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria {

// The display a viewer window asks for on its current or next connection,
// and the one choice it remembers: that of the last paired computer for
// which something other than automatic was chosen. Asking for all displays
// falls back to automatic when the host cannot show them.
class MirrorDisplayChoices {
 public:
  struct Remembered {
    Bytes pair;  // the 16-byte pair identifier
    MirrorDisplayChoice choice;
    bool operator==(const Remembered&) const = default;
  };

  const std::optional<Remembered>& remembered() const { return remembered_; }
  const MirrorDisplayChoice& requested() const { return requested_; }

  // The choice remembered for `pair` (compared byte for byte); automatic
  // when none is remembered for it.
  MirrorDisplayChoice remembered(ByteView pair) const;

  // Remembers `choice` for `pair`, forgetting any other computer's choice;
  // automatic is never stored but clears the memory.
  void remember(const MirrorDisplayChoice& choice, ByteView pair);

  void setRequested(const MirrorDisplayChoice& choice) { requested_ = choice; }

  // When all displays are requested, falls back to automatic and forgets a
  // remembered "all" for `pair`. True only when that memory was cleared,
  // so the caller can clear the choice it keeps for the pair as well.
  bool dropAll(std::optional<ByteView> pair);

  // dropAll when the host's list says it is not showing all displays.
  bool dropAllUnlessShowing(const MirrorDisplayList& list, std::optional<ByteView> pair);
  // dropAll when the host sent no display list before its first frame.
  bool dropAllIfNotAllowed(bool displayListReceived, std::optional<ByteView> pair);
  // dropAll when a connection ends after the transport connected but before
  // any video frame was seen.
  bool dropAllIfEnded(bool transportConnected, bool videoSeen, std::optional<ByteView> pair);

  bool operator==(const MirrorDisplayChoices&) const = default;

 private:
  std::optional<Remembered> remembered_;
  MirrorDisplayChoice requested_ = MirrorDisplayChoice::automatic();
};

}  // namespace velmoria
