/*
 * Turns a failure into a fixed phrase, used as the message of AudioError and in the log line of
 * OutputVolume. The strings are literals, so nobody frees them.
 */
#include "VelmoriaPlatform/Audio/AudioFailure.h"

namespace velmoria::platform {

const char* describe(AudioFailure failure) {
  switch (failure) {
    case AudioFailure::noServer:
      return "no sound server";
    case AudioFailure::connectionLost:
      return "connection to the sound server lost";
    case AudioFailure::timedOut:
      return "the sound server did not answer in time";
    case AudioFailure::noDefaultSink:
      return "no default output sink";
    case AudioFailure::operationFailed:
      return "the sound server refused the request";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // about one left out.
  return "unknown audio failure";
}

}  // namespace velmoria::platform
