#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace velmoria {

// A failed encoder step: "create", "prepare", "encode", or "set " followed
// by the option that was refused; `status` is libavcodec's code for it.
class MirrorEncoderError : public std::exception {
 public:
  MirrorEncoderError(std::string step, std::int32_t status)
      : step(std::move(step)), status(status), text_(this->step + ": " + std::to_string(status)) {}

  std::string step;
  std::int32_t status;

  // The step, ": ", and the status in decimal.
  const std::string& description() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  bool operator==(const MirrorEncoderError& other) const {
    return step == other.step && status == other.status;
  }

 private:
  std::string text_;
};

}  // namespace velmoria
