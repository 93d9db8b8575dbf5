#pragma once

#include <stdexcept>
#include <string>

namespace velmoria::platform {

// Why the desktop portal did not share the screen, or why a shared screen
// ended.
class PortalError : public std::runtime_error {
 public:
  enum class Kind {
    unavailable,  // no portal on the session bus, or it offers no screen cast
    refused,      // the user cancelled or declined the desktop's question
    failed,       // the portal answered with an error (the message says which)
    closed,       // the desktop ended the shared session
    noStream,     // the stream is not (or no longer) among the shared ones
  };

  PortalError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace velmoria::platform
