/*
 * Turns a libav status code into text through a zeroed local buffer that av_strerror fills.
 */
#include "VelmoriaPlatform/Video/AvHandles.h"

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace velmoria::platform::av {

std::string errorText(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

}  // namespace velmoria::platform::av
