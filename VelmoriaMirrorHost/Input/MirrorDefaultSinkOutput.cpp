#include "VelmoriaMirrorHost/Input/MirrorDefaultSinkOutput.h"

#include "VelmoriaPlatform/Audio/OutputVolume.h"

namespace velmoria {

MirrorDefaultSinkOutput::MirrorDefaultSinkOutput(platform::OutputVolume& volume) : volume_(volume) {}

MirrorDefaultSinkOutput::MirrorDefaultSinkOutput() : volume_(platform::OutputVolume::shared()) {}

std::optional<MirrorOutputDevice::Reading> MirrorDefaultSinkOutput::read() {
  const auto state = volume_.read();
  if (!state) return std::nullopt;
  return Reading{state->level, state->muted};
}

bool MirrorDefaultSinkOutput::volumeSettable() {
  return volume_.settable();
}

bool MirrorDefaultSinkOutput::muteSettable() {
  return volume_.settable();
}

bool MirrorDefaultSinkOutput::writeVolume(double volume) {
  return volume_.setLevel(volume);
}

bool MirrorDefaultSinkOutput::writeMute(bool muted) {
  return volume_.setMuted(muted);
}

}  // namespace velmoria
