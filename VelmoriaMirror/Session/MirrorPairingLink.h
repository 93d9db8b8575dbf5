#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "VelmoriaMirror/Session/MirrorSessionValues.h"

namespace velmoria {

// Invitation links: "<scheme>://connect#<session values JSON as base64url
// without padding>". A link carries the invitation's secret key, so it is
// never logged, and no failure raised here quotes it.
namespace MirrorPairingLink {

class Failure : public std::exception {
 public:
  enum class Case : std::uint8_t {
    notAPairingLink,  // not an invitation link of this application
    badValues,        // an invitation link whose values cannot be read or used, or no link could be formed
  };

  static Failure notAPairingLink() { return Failure(Case::notAPairingLink); }
  static Failure badValues() { return Failure(Case::badValues); }

  Case value() const { return case_; }
  const char* what() const noexcept override;
  bool operator==(const Failure& other) const { return case_ == other.case_; }

 private:
  explicit Failure(Case value) : case_(value) {}
  Case case_;
};

// The link for `values` under `scheme` (used as given, not lowercased). Throws
// Failure::badValues when the text is not a valid URL (a scheme that is not
// letter, then letters, digits, "+", "-" or "."), EncodingError when the values
// cannot be written as JSON.
std::string make(std::string_view scheme, const MirrorSessionValues& values);

// The usable values a link carries. Throws Failure::notAPairingLink unless the
// scheme equals `scheme` ignoring case, the host is exactly "connect" and the
// fragment is present and not empty; Failure::badValues when the fragment is
// not base64url (padding optional) of the JSON of usable values.
MirrorSessionValues values(std::string_view link, std::string_view scheme);

}  // namespace MirrorPairingLink
}  // namespace velmoria
