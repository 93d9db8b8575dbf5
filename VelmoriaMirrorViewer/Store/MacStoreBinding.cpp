/*
 * Copies the binding's fields into closures, so they outlive the binding; a finished pairing
 * passes `accept`, gets its owner and goes to saveAsLast(), while the other reports go straight to
 * the store's setters.
 */
#include "VelmoriaMirrorViewer/Store/MacStoreBinding.h"

namespace velmoria {

MacStoreCallbacks MacStoreBinding::callbacks(std::function<void()> giveUp) const {
  MacStoreCallbacks callbacks;
  callbacks.onPaired = [store = store, owner = owner, accept = accept, saved = saved, failed = failed,
                        giveUp = std::move(giveUp)](const MirrorDevicePair& pair) {
    // A refused pair ends here: nothing is stored, and neither `giveUp`, `saved` nor `failed`
    // runs.
    if (accept && !accept(pair)) return;
    MirrorDevicePair owned = pair;
    owned.owner = owner;
    // The completion captures the identifier alone, so it holds no copy of the pair's key.
    store->saveAsLast(owned, [id = owned.id, saved, failed, giveUp](const PairKeychainOutcome& outcome) {
      if (outcome) {
        if (saved) saved(id);
        return;
      }
      if (giveUp) giveUp();
      if (failed) failed(outcome.error());
    });
  };
  callbacks.onAddresses = [store = store](ByteView id, const MirrorMacAddresses& addresses) {
    store->setAddresses(id, addresses);
  };
  callbacks.onForm = [store = store](ByteView id, MirrorMacForm form) { store->setForm(id, form); };
  callbacks.onDisplayChosen = [store = store](ByteView id, const MirrorDisplayChoice& choice) {
    store->setDisplayChoice(choice, id);
  };
  callbacks.onQualityChosen = [store = store](ByteView id, MirrorQuality quality) {
    store->setQuality(quality, id);
  };
  return callbacks;
}

}  // namespace velmoria
