#include "VelmoriaMirror/Session/MirrorPairingLink.h"

#include <algorithm>
#include <optional>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaPlatform/Support/Base64.h"

namespace velmoria::MirrorPairingLink {
namespace {

constexpr std::string_view kHost = "connect";
// The fragment is base64url written without padding; a reader also takes it
// padded.
constexpr platform::Base64Options kFragmentForm{platform::Base64Options::Alphabet::url, false};

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )  (RFC 3986 section 3.1)
bool isValidScheme(std::string_view scheme) {
  if (scheme.empty() || !isAsciiLetter(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The parts of a URL this link needs, taken as they stand (percent escapes
// not decoded), following the generic syntax of RFC 3986.
struct LinkParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> host;
  std::optional<std::string_view> fragment;
};

LinkParts partsOf(std::string_view link) {
  LinkParts parts;
  const std::size_t hash = link.find('#');
  if (hash != std::string_view::npos) parts.fragment = link.substr(hash + 1);
  std::string_view rest = link.substr(0, hash);

  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || !isValidScheme(rest.substr(0, colon))) return parts;
  parts.scheme = rest.substr(0, colon);
  rest.remove_prefix(colon + 1);

  if (!rest.starts_with("//")) return parts;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  // Drop user information and port: the host is what lies between.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (!authority.starts_with('[')) authority = authority.substr(0, authority.find(':'));
  parts.host = authority;
  return parts;
}

}  // namespace

const char* Failure::what() const noexcept {
  switch (case_) {
    case Case::notAPairingLink:
      return "not a pairing link";
    case Case::badValues:
      return "pairing link values cannot be used";
  }
  return "pairing link failure";
}

std::string make(std::string_view scheme, const MirrorSessionValues& values) {
  const std::string text = platform::base64Encode(bytesOf(values.jsonText()), kFragmentForm);

  // Everything after the scheme is URL-safe by construction, so the scheme
  // alone decides whether the text is a valid URL.
  if (!isValidScheme(scheme)) throw Failure::badValues();
  std::string link;
  link.reserve(scheme.size() + 3 + kHost.size() + 1 + text.size());
  link.append(scheme).append("://").append(kHost).append("#").append(text);
  return link;
}

// A swapped call reads the scheme as the link and so refuses every link.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a swap fails every call
MirrorSessionValues values(std::string_view link, std::string_view scheme) {
  const LinkParts parts = partsOf(link);
  if (!parts.scheme || !equalIgnoringCase(*parts.scheme, scheme)) throw Failure::notAPairingLink();
  if (parts.host != kHost) throw Failure::notAPairingLink();
  if (!parts.fragment || parts.fragment->empty()) throw Failure::notAPairingLink();

  const std::optional<Bytes> json = platform::base64Decode(*parts.fragment, kFragmentForm);
  if (!json) throw Failure::badValues();
  try {
    return MirrorSessionValues::fromJson(
        std::string_view(reinterpret_cast<const char*>(json->data()), json->size()));
  } catch (const DecodingError&) {
    // Why the values are unusable is not reported.
    throw Failure::badValues();
  }
}

}  // namespace velmoria::MirrorPairingLink
