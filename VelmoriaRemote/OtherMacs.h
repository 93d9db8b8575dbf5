#pragma once

#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaPlatform/Support/Observation.h"

namespace velmoria {

// What the main window and the add-computer sheet see of the viewer model:
// the saved computers, why the last link was refused, and the operations
// their rows and buttons call. Main thread only.
class OtherMacs {
 public:
  virtual ~OtherMacs() = default;

  // The saved computers, in the store's order.
  virtual const std::vector<MirrorDevicePair>& macs() const = 0;
  // Why the last link was refused, as a text key ("viewerNotOurLink",
  // "viewerOwnMac"); none when nothing was refused.
  virtual std::optional<std::string> problemMessage() const = 0;
  // `listener` runs after every change of macs() or problemMessage().
  [[nodiscard]] virtual ObservationSubscription subscribe(std::function<void()> listener) const = 0;

  // Reads the saved computers; false when the keychain could not be read.
  virtual bool load() = 0;
  // Shows a saved computer in the viewer window.
  virtual void view(const MirrorDevicePair& pair) = 0;
  // Forgets a saved computer (closing its viewing when it is shown).
  virtual void remove(const MirrorDevicePair& pair) = 0;
  // Tries a link; true when the viewer window has something to show after.
  virtual bool open(const std::optional<QUrl>& link) = 0;
  virtual void clearProblem() = 0;
};

}  // namespace velmoria
