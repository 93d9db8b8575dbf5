#pragma once

#include <stdexcept>
#include <string>

namespace velmoria::platform {

// An updater plug-in that cannot be used: its file is unsafe to load (not
// an absolute path, not a regular file, writable by others, owned by
// another user), it does not load, lacks the entry point, speaks another
// interface version, or its updater cannot be made.
class UpdaterPluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmoria::platform
