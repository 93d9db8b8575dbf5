#pragma once

#include <stdexcept>
#include <string>

namespace velmoria {

// A session listener could not be made for its values (the pre-shared key
// could not be derived). Its text never holds any part of a key.
class MirrorHostListenerError : public std::runtime_error {
 public:
  explicit MirrorHostListenerError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace velmoria
