#pragma once

#include <cstdint>

namespace velmoria::platform {

// Why an output-volume call did not succeed. None of these is fatal: the
// next call connects afresh.
enum class AudioFailure : std::uint8_t {
  noServer,         // no sound server answers at the configured address
  connectionLost,   // the server went away during the call
  timedOut,         // the server did not answer within the call's timeout
  noDefaultSink,    // the server runs but has no default output sink
  operationFailed,  // the server refused the request
};

// A short English name of the failure, for logs and test messages.
const char* describe(AudioFailure failure);

}  // namespace velmoria::platform
