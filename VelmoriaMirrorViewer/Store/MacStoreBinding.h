#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VelmoriaMirrorViewer/Store/MacStore.h"
#include "VelmoriaMirrorViewer/Store/MacStoreCallbacks.h"

namespace velmoria {

// How one display controller is bound to a computer store: while bound, a
// finished pairing is saved (owned by `owner`) as the last used pair, and
// the addresses, form, display choice and quality the controller reports go
// into the store's record of that pair. The save finishes later, on the main
// thread, once the keychain has answered; `saved` or `failed` then runs.
//
// The application binds with no owner, an `accept` that takes every pair, a
// `saved` that shows the newly saved computer and a `failed` that says why
// the pairing could not be kept. Empty closures are allowed: no `accept`
// takes every pair.
struct MacStoreBinding {
  std::shared_ptr<MacStore> store;
  std::optional<std::string> owner;
  std::function<bool(const MirrorDevicePair& pair)> accept;
  std::function<void(const Bytes& id)> saved;
  // What stood in the way of the keychain.
  std::function<void(platform::KeychainStatus why)> failed;

  // The closures the controller installs. Each holds the store strongly.
  //
  // `giveUp` is the controller's part when a finished pairing cannot be
  // saved: forget the pair (the host is told to unpair) and end the attempt
  // unless it has ended already. It runs before `failed`. The closures live
  // in the controller, so `giveUp` must hold the controller weakly and do
  // nothing once it is gone.
  MacStoreCallbacks callbacks(std::function<void()> giveUp) const;
};

}  // namespace velmoria
