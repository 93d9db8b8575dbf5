#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmoria {

// Why a value could not be read from its JSON form. The description and the
// coding path (the keys and "Index n" steps leading to the fault) name only the
// structure, never the content, so the error of a secret-bearing value is safe
// to show or log.
class DecodingError : public std::runtime_error {
 public:
  enum class Kind : std::uint8_t {
    dataCorrupted,  // not JSON, or a value of the right type that cannot be used
    keyNotFound,    // a required key is missing
    typeMismatch,   // a value of the wrong JSON type
    valueNotFound,  // a required value is null
  };

  DecodingError(Kind kind, std::vector<std::string> codingPath, const std::string& description)
      : std::runtime_error(description), kind_(kind), codingPath_(std::move(codingPath)) {}

  Kind kind() const { return kind_; }
  const std::vector<std::string>& codingPath() const { return codingPath_; }
  std::string description() const { return what(); }

 private:
  Kind kind_;
  std::vector<std::string> codingPath_;
};

}  // namespace velmoria
