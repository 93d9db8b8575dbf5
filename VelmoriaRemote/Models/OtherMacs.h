#pragma once

#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VelmoriaMirror/Pairing/MirrorDevicePair.h"
#include "VelmoriaPlatform/Keychain/KeychainError.h"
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
  // Whether the saved computers have been read from the keychain.
  virtual bool isLoaded() const = 0;
  // Why they could not be read, until they are.
  virtual std::optional<platform::KeychainStatus> loadProblem() const = 0;
  // The keyring is asking the user to unlock it.
  virtual bool isAskingForKeyring() const = 0;
  // `listener` runs after every change of macs(), problemMessage(),
  // isLoaded(), loadProblem() or isAskingForKeyring().
  [[nodiscard]] virtual ObservationSubscription subscribe(std::function<void()> listener) const = 0;

  // Reads the saved computers unless they have been read; the outcome is
  // announced.
  virtual void load() = 0;
  // Shows a saved computer in the viewer window.
  virtual void view(const MirrorDevicePair& pair) = 0;
  // Forgets a saved computer (closing its viewing when it is shown).
  virtual void remove(const MirrorDevicePair& pair) = 0;
  // Tries a link; true when the viewer window has something to show after.
  virtual bool open(const std::optional<QUrl>& link) = 0;
  virtual void clearProblem() = 0;
};

}  // namespace velmoria
