/*
 * Asks the input layer for its key-repeat settings on each call, or returns default-constructed
 * ones without it.
 */
#include "VelmoriaMirrorHost/Input/MirrorKeyRepeat.h"

#include "VelmoriaPlatform/Input/InputPoster.h"

namespace velmoria {

platform::KeyRepeatSettings mirrorSystemKeyRepeat(const std::shared_ptr<platform::InputPoster>& input) {
  return input ? input->keyRepeat() : platform::KeyRepeatSettings{};
}

}  // namespace velmoria
