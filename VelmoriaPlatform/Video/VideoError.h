#pragma once

#include <stdexcept>
#include <string>

namespace velmoria::platform {

// A failed step of the video layer and libavcodec's status code for it (a
// negative AVERROR value). Steps: "create", "set <option>", "prepare",
// "encode", "decode".
class VideoError : public std::runtime_error {
 public:
  VideoError(std::string step, int status)
      : std::runtime_error(step + ": " + std::to_string(status)), step_(std::move(step)), status_(status) {}

  const std::string& step() const { return step_; }
  int status() const { return status_; }

 private:
  std::string step_;
  int status_;
};

}  // namespace velmoria::platform
