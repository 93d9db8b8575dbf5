#pragma once

#include <stdexcept>

namespace velmoria {

// A value could not be written as JSON: one of its texts is not valid UTF-8.
// The message names no content.
class EncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmoria
