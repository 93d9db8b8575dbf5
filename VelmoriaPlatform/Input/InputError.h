#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmoria::platform {

// Why input cannot be posted to a display; thrown by InputPoster::open.
class InputError : public std::runtime_error {
 public:
  enum class Kind : std::uint8_t {
    noDisplay,        // the display cannot be opened, or has no screen
    noXTest,          // the display lacks the XTEST extension
    noXkb,            // the display lacks the XKEYBOARD extension, or its keymap cannot be read
    noXTestKeyboard,  // the display has no XTest keyboard device
  };

  InputError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace velmoria::platform
