#include "VelmoriaMirrorHost/Input/MirrorKeyRepeat.h"

#include "VelmoriaPlatform/Input/InputPoster.h"

namespace velmoria {

platform::KeyRepeatSettings mirrorSystemKeyRepeat() {
  const auto input = platform::InputPoster::shared();
  return input ? input->keyRepeat() : platform::KeyRepeatSettings{};
}

}  // namespace velmoria
