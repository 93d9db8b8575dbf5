#pragma once

#include <QString>

#include "VelmoriaPlatform/Keychain/KeychainError.h"

namespace velmoria {

// What the windows say when the keyring stood in the way: why, and what the
// user can do about it.
namespace KeychainWords {

// Why something could not be read, and to try again after: "The keyring is
// locked. Unlock it, then try again."
QString retry(platform::KeychainStatus why);

// Who asks again after a pairing that could not be kept: the viewer asks
// for a new invitation, the host adds the device again.
enum class Side { viewer, host };

// "The pairing could not be saved because the keyring is locked or
// missing.", then what to do.
QString pairingNotSaved(platform::KeychainStatus why, Side side);

}  // namespace KeychainWords
}  // namespace velmoria
