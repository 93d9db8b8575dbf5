/*
 * Forwards the output device calls to a shared platform volume object and keeps no state of its
 * own, turning an AudioError from a read or write into an empty reading or false.
 */
#include "VelmoriaMirrorHost/Input/MirrorDefaultSinkOutput.h"

#include "VelmoriaPlatform/Audio/AudioError.h"
#include "VelmoriaPlatform/Audio/OutputVolume.h"

namespace velmoria {

MirrorDefaultSinkOutput::MirrorDefaultSinkOutput(std::shared_ptr<platform::OutputVolume> volume)
    : volume_(std::move(volume)) {}

std::optional<MirrorOutputDevice::Reading> MirrorDefaultSinkOutput::read() {
  try {
    const auto state = volume_->read();
    return Reading{state.level, state.muted};
  } catch (const platform::AudioError&) {
    // Only an AudioError counts as having no reading; an exception of another type passes on to
    // the caller.
    return std::nullopt;
  }
}

bool MirrorDefaultSinkOutput::volumeSettable() {
  return volume_->settable();
}

bool MirrorDefaultSinkOutput::muteSettable() {
  return volume_->settable();
}

bool MirrorDefaultSinkOutput::writeVolume(double volume) {
  try {
    volume_->setLevel(volume);
    return true;
  } catch (const platform::AudioError&) {
    return false;
  }
}

bool MirrorDefaultSinkOutput::writeMute(bool muted) {
  try {
    volume_->setMuted(muted);
    return true;
  } catch (const platform::AudioError&) {
    return false;
  }
}

}  // namespace velmoria
