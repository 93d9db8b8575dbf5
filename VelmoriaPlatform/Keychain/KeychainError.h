#pragma once

#include <stdexcept>
#include <string>

namespace velmoria::platform {

// What went wrong with a keychain call, kept apart so that callers can tell a
// missing item from a keyring that is not there or not usable.
enum class KeychainStatus {
  itemNotFound,  // no item has this service and account
  unavailable,   // no Secret Service answers on the session bus
  locked,        // the keyring stayed locked (its unlock prompt was dismissed)
  failed,        // any other failure of the Secret Service
};

// Thrown by Keychain calls; what() is a sentence the caller can show.
class KeychainError : public std::runtime_error {
 public:
  KeychainError(KeychainStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}

  KeychainStatus status() const { return status_; }

 private:
  KeychainStatus status_;
};

}  // namespace velmoria::platform
