#pragma once

#include <libsecret/secret.h>

namespace velmoria::platform {

class KeychainPrompts;

// A connection of its own to the Secret Service, with a session for
// secrets, whose questions to the user (unlocking a keyring, making one)
// are told to `prompts` while they last; with no prompts they are only
// asked. None, with `error` set, when no Secret Service answers. The
// caller unrefs it.
SecretService* openKeychainSecretService(const KeychainPrompts* prompts, GCancellable* cancellable,
                                         GError** error);

}  // namespace velmoria::platform
