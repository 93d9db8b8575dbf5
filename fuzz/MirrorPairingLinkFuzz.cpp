// Invitation links arrive from outside the program (opened links, pasted
// text): the link reader and the session-values JSON reader must refuse bad
// input with their own errors and never crash. Values that are accepted must
// survive a second trip through the writer unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "VelmoriaMirror/Session/DecodingError.h"
#include "VelmoriaMirror/Session/EncodingError.h"
#include "VelmoriaMirror/Session/MirrorPairingLink.h"
#include "VelmoriaMirror/Session/MirrorSessionValues.h"

namespace {

constexpr std::string_view kScheme = "com.velmoria.remote";

void checkRoundTrip(const velmoria::MirrorSessionValues& values) {
  const std::string link = velmoria::MirrorPairingLink::make(kScheme, values);
  if (velmoria::MirrorPairingLink::values(link, kScheme) != values) std::abort();
  if (velmoria::MirrorSessionValues::fromJson(values.jsonText()) != values) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    checkRoundTrip(velmoria::MirrorPairingLink::values(text, kScheme));
  } catch (const velmoria::MirrorPairingLink::Failure&) {
  }
  try {
    checkRoundTrip(velmoria::MirrorSessionValues::fromJson(text));
  } catch (const velmoria::DecodingError&) {
  }
  return 0;
}
