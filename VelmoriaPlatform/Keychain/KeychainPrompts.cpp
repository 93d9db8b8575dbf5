/*
 * Pairs a callback that hears when a question starts or ends with one GCancellable, held from
 * construction to destruction and never reset, so cancelling is final.
 */
#include "VelmoriaPlatform/Keychain/KeychainPrompts.h"

#include <gio/gio.h>

#include <utility>

namespace velmoria::platform {

KeychainPrompts::KeychainPrompts(std::function<void(bool asking)> asking)
    : asking_(std::move(asking)), cancellable_(g_cancellable_new()) {}

KeychainPrompts::~KeychainPrompts() {
  g_object_unref(cancellable_);
}

void KeychainPrompts::cancel() {
  g_cancellable_cancel(cancellable_);
}

bool KeychainPrompts::isCancelled() const {
  return g_cancellable_is_cancelled(cancellable_);
}

void KeychainPrompts::tell(bool asking) const {
  // Calling an empty std::function would throw.
  if (asking_) asking_(asking);
}

}  // namespace velmoria::platform
