#pragma once

#include <stdexcept>
#include <string>

namespace velmoria::platform {

// A program could not be started: not found, not executable, or the system
// refused a step of starting it. `error` is the errno value of that step.
class LaunchError : public std::runtime_error {
 public:
  LaunchError(const std::string& what, int error) : std::runtime_error(what), error_(error) {}

  int error() const { return error_; }

 private:
  int error_;
};

}  // namespace velmoria::platform
