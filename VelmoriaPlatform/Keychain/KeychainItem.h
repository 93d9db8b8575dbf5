#pragma once

#include <string>

#include "VelmoriaPlatform/Support/Bytes.h"

namespace velmoria::platform {

// One secret of a keychain service: the account it is stored under and its bytes.
struct KeychainItem {
  std::string account;
  Bytes secret;

  bool operator==(const KeychainItem&) const = default;
};

}  // namespace velmoria::platform
